// The launcher's one window, as the page controls it. Minimize, close and
// dragging are granted; toggleMaximize is not (the window is neither
// resizable nor maximizable) and its call is refused.
import { invoke } from "./core.js";

const label = "main";
const windowCommand = (name) => () => invoke(`plugin:window|${name}`, { label });

const current = Object.freeze({
  label,
  minimize: windowCommand("minimize"),
  close: windowCommand("close"),
  startDragging: windowCommand("start_dragging"),
  toggleMaximize: windowCommand("toggle_maximize"),
});

export function getCurrentWindow() {
  return current;
}
