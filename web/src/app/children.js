// Puts exactly the given nodes into a parent, in order, touching only what
// differs from what it holds: nodes already in place stay where they are,
// nodes no longer listed leave, new and moved nodes are inserted. A list
// redrawn with nothing new changes nothing in the document.
export function placeChildren(parent, nodes) {
  const keep = new Set(nodes);
  let current = parent.firstChild;
  for (const node of nodes) {
    while (current && current !== node && !keep.has(current)) {
      const gone = current;
      current = current.nextSibling;
      gone.remove();
    }
    if (current === node) current = current.nextSibling;
    else parent.insertBefore(node, current);
  }
  while (current) {
    const gone = current;
    current = current.nextSibling;
    gone.remove();
  }
}
