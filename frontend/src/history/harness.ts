// Development entry: shows the commit graph view alone for the repository
// given as ?path=, against the real back end.
import { mount } from 'svelte';
import '../styles/fonts';
import '../styles/theme.css';
import { keys } from '../lib/keys';
import GraphHarness from './GraphHarness.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
const path = new URLSearchParams(window.location.search).get('path') ?? '';
// As the page shell does: every key goes through the page's dispatcher.
window.addEventListener('keydown', (e) => keys.dispatch(e));
export default mount(GraphHarness, { target, props: { path } });
