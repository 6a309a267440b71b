// Development entry: the interactive rebase dialog alone for ?path= and ?from=,
// against the real back end. The dialog's callbacks are written into the
// page's `data-outcome` attribute ("closed" or "done").
import { mount } from 'svelte';
import '../styles/fonts';
import '../styles/theme.css';
import { keys } from '../lib/keys';
import InteractiveRebaseDialog from './InteractiveRebaseDialog.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
const query = new URLSearchParams(window.location.search);
window.addEventListener('keydown', (e) => keys.dispatch(e));
const outcome = (text: string) => document.body.setAttribute('data-outcome', text);
export default mount(InteractiveRebaseDialog, {
  target,
  props: {
    repoPath: query.get('path') ?? '',
    fromId: query.get('from') ?? '',
    onclose: () => outcome('closed'),
    ondone: () => outcome('done'),
  },
});
