// The page's way to the launcher, injected by the window into the packaged
// page's top frame before any of the page's own scripts run. It defines the
// frozen object window.__VB_BRIDGE__:
//   invoke(cmd, args)          -> Promise of the command's JSON answer; a
//                                 failure rejects with the error text (a string)
//   addListener(event, fn)     -> listener id (used by the event module)
//   removeListener(id)
//   deliverAll(events)         -> called by the launcher with the subscribed
//                                 events that waited, [[event, payload], …],
//                                 oldest first; each goes to its listeners in turn
// It also turns a primary-button press on an element marked with
// data-drag-region (the element itself, not a child) into a window drag, and
// a double click there into the window's maximize toggle.
(() => {
  "use strict";
  if (window.top !== window || "__VB_BRIDGE__" in window) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vellumbrook;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const { parse, stringify } = JSON;
  const listeners = new Map();
  let nextListener = 1;

  const errorText = (error) => {
    if (typeof error === "string") return error;
    if (error !== null && typeof error === "object" && typeof error.message === "string") return error.message;
    return String(error);
  };

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  function invoke(cmd, args = {}) {
    let message;
    try {
      message = isBytes(args)
        ? stringify({ cmd: String(cmd), bytes: Array.from(new Uint8Array(args.buffer ?? args)) })
        : stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return post(message).then(
      (answer) => (typeof answer === "string" ? parse(answer) : null),
      (error) => Promise.reject(errorText(error)),
    );
  }

  function addListener(event, handler) {
    if (typeof handler !== "function") throw new TypeError("handler must be a function");
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    return id;
  }

  function removeListener(id) {
    listeners.delete(id);
  }

  function deliver(event, payload) {
    for (const [id, listener] of [...listeners]) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function deliverAll(events) {
    for (const [event, payload] of events) deliver(event, payload);
  }

  Object.defineProperty(window, "__VB_BRIDGE__", {
    value: Object.freeze({ invoke, addListener, removeListener, deliverAll }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  window.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute("data-drag-region")) return;
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command, { label: "main" }).catch(() => {});
  });
})();
