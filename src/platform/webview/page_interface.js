// The page's door to the host, injected at document start: commands with `invoke`, events with `listen`.
(() => {
  'use strict';
  if (window.location.origin !== 'korvanel://localhost' || window.top !== window) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvanel;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);

  // Handlers by id; the host only learns which event names this page listens to.
  const handlers = new Map();
  let nextHandlerId = 1;

  function invoke(name, args) {
    const isBytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const message = isBytes
      ? JSON.stringify({ cmd: String(name), bytes: true })
      : JSON.stringify({ cmd: String(name), args: args === undefined || args === null ? {} : args });
    // A reply is JSON text, or, for a large text answer, the reply object itself.
    return post(message).then((answer) => {
      const reply = typeof answer === 'string' ? JSON.parse(answer) : answer;
      if (reply.ok) return reply.value;
      // The plain text, not an Error: callers compare and show it as it is.
      throw reply.error;
    });
  }

  function unlisten(event, id) {
    if (!handlers.delete(id)) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id }).then(() => undefined);
  }

  function listen(event, handler) {
    const id = nextHandlerId++;
    handlers.set(id, { event: String(event), handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      () => () => unlisten(event, id),
      (error) => {
        handlers.delete(id);
        throw error;
      },
    );
  }

  function deliver(event, payloadText) {
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch {
      return;
    }
    for (const [id, entry] of handlers) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  // A frameless window is moved by the parts of its page marked `--app-region: drag` (children inherit
  // the mark unless they say `no-drag`); the host starts the move from the press it saw.
  window.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || event.detail !== 1 || !(event.target instanceof Element)) return;
      if (getComputedStyle(event.target).getPropertyValue('--app-region').trim() !== 'drag') return;
      event.preventDefault();
      post(JSON.stringify({ shell: 'drag' })).catch(() => undefined);
    },
    true,
  );

  const shell = Object.freeze({ invoke, listen, unlisten });
  Object.defineProperty(window, '__KORVANEL_SHELL__', { value: shell, enumerable: false });
  Object.defineProperty(window, '__KORVANEL_SHELL_DELIVER__', { value: deliver, enumerable: false });
})();
