// Development entry: the commit comparison panel alone for ?path=, ?from= and
// ?to=, against the real back end.
import { mount } from 'svelte';
import '../styles/fonts';
import '../styles/theme.css';
import { keys } from '../lib/keys';
import CommitComparePanel from './CommitComparePanel.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
const query = new URLSearchParams(window.location.search);
target.style.height = '100vh';
window.addEventListener('keydown', (e) => keys.dispatch(e));
export default mount(CommitComparePanel, {
  target,
  props: {
    repoPath: query.get('path') ?? '',
    fromId: query.get('from') ?? '',
    toId: query.get('to') ?? '',
    fromLabel: query.get('fromLabel') ?? undefined,
    toLabel: query.get('toLabel') ?? undefined,
    onclose: () => {},
  },
});
