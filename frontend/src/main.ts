import { mount } from 'svelte';
import './styles/fonts';
import './styles/theme.css';
import App from './App.svelte';
import { traceOnceAfterPaint, traceStage } from './lib/trace';

traceStage('script started');
const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
const app = mount(App, { target });
traceOnceAfterPaint('first paint');
export default app;
