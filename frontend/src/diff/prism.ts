// The syntax tokenizer with the grammars of the viewer's language map. Prism
// is used only as a tokenizer: it must never scan the document on its own, so
// manual mode is set before its core loads, and the grammars are imported in
// dependency order (the core brings markup, css, clike and javascript).
(globalThis as unknown as { Prism?: object }).Prism = { manual: true, disableWorkerMessageHandler: true };
