// Puts exactly the given nodes into a parent, in order, touching only what
// differs from what it holds: nodes already in place stay where they are,
// nodes no longer listed leave, new and moved nodes are inserted. A list
// redrawn with nothing new changes nothing in the document.
//
// The node that holds the keyboard's focus never moves: taken out of the
// document for a moment, it would lose the focus to the page's body. When
// the order changes around it, the others move instead.
export function placeChildren(parent, nodes) {
  const keep = new Set(nodes);
  const focused = [...parent.children].find((child) => keep.has(child) && child.contains(document.activeElement));
  const at = focused ? nodes.indexOf(focused) : -1;
  if (at < 0) {
    removeFrom(placeRun(parent, nodes, parent.firstChild, null, keep), null, keep);
    return;
  }
  removeFrom(placeRun(parent, nodes.slice(0, at), parent.firstChild, focused, keep), focused, keep);
  removeFrom(placeRun(parent, nodes.slice(at + 1), focused.nextSibling, null, keep), null, keep);
}

// Places `nodes` from `current` on, before `stop`; answers where it ended.
function placeRun(parent, nodes, current, stop, keep) {
  for (const node of nodes) {
    while (current && current !== stop && current !== node && !keep.has(current)) {
      const gone = current;
      current = current.nextSibling;
      gone.remove();
    }
    if (current === node) current = current.nextSibling;
    else parent.insertBefore(node, current);
  }
  return current;
}

// Removes the nodes no longer listed from `current` up to `stop`; those
// still listed there belong after `stop` and are moved there later.
function removeFrom(current, stop, keep) {
  while (current && current !== stop) {
    const gone = current;
    current = current.nextSibling;
    if (!keep.has(gone)) gone.remove();
  }
}
