// A page that shows the real diff viewer on its own, on diffs the back end
// computes for the repository and files named in the address:
//   diff-harness.html?repo=<path>&file=<path>[&file=<path>...]
//     [&staged=1 | &commit=<id>[&parent=<revision>]]
// End-to-end tests open it; the program's own pages never link to it.
import { mount } from 'svelte';
import '../../styles/fonts';
import '../../styles/theme.css';
import DiffHarness from './DiffHarness.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
export default mount(DiffHarness, { target });
