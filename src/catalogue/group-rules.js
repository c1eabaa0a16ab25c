// Rules over the group list that hold even when the stored parents form a loop (a catalogue
// written by hand or by an older program): the tree builder and the descendant test both end,
// and every group is shown. Pure: loads without a window.

// True when following parents up from `id` comes back to `id`.
function onParentLoop(byId, id) {
  const seen = new Set();
  let current = byId.get(id);
  while (current && current.parent_id != null && !seen.has(current.id)) {
    seen.add(current.id);
    if (current.parent_id === id) return true;
    current = byId.get(current.parent_id);
  }
  return false;
}

// Map of group id -> copy of the group with `children`, and the roots, children and roots in
// list order. A group whose parent is missing, or which lies on a parent loop, is a root; a
// group below a loop stays under its parent.
export function groupTreeOf(groups) {
  const byId = new Map(groups.map((g) => [g.id, g]));
  const map = new Map();
  for (const g of groups) map.set(g.id, { ...g, children: [] });
  const roots = [];
  for (const g of groups) {
    const node = map.get(g.id);
    const parent = g.parent_id != null ? map.get(g.parent_id) : undefined;
    if (parent && parent !== node && !onParentLoop(byId, g.id)) parent.children.push(node);
    else roots.push(node);
  }
  return { map, roots };
}

// True when `candidateId` lies below `groupId` at any depth.
export function isDescendantIn(groups, groupId, candidateId) {
  const byId = new Map(groups.map((g) => [g.id, g]));
  const seen = new Set();
  let current = byId.get(candidateId);
  while (current && current.parent_id != null && !seen.has(current.id)) {
    seen.add(current.id);
    if (current.parent_id === groupId) return true;
    current = byId.get(current.parent_id);
  }
  return false;
}

// The tree walked depth first (a group, then its sub-groups), as [node, depth] pairs.
export function walkGroupTree(roots) {
  const out = [];
  const visit = (node, depth) => {
    out.push([node, depth]);
    for (const child of node.children) visit(child, depth + 1);
  };
  for (const root of roots) visit(root, 0);
  return out;
}
