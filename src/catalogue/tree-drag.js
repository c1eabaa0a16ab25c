// The tree's drags: a server row onto a group header regroups the server, a group header onto
// another header (or the bucket) re-parents the group. The drag engine is ui/drag.js.
import { el } from '../base/dom.js';
import { startDrag } from '../ui/drag.js';
import { changeServerGroup, changeGroupParent, isGroupDescendant } from './data.js';

const DRAG_THRESHOLD = 5;

export function startServerDrag(e, server, rowEl) {
  startTreeDrag(e, rowEl, {
    ghost: ['⌨', server.name, server.host],
    isExcluded: () => false,
    drop: (groupId) => changeServerGroup(server.id, groupId),
  });
}

export function startGroupDrag(e, group, headerEl) {
  startTreeDrag(e, headerEl, {
    ghost: ['📁', group.name, '그룹 이동'],
    // The group itself and everything below it are no targets; the bucket always is.
    isExcluded: (id) => id !== null && (id === group.id || isGroupDescendant(group.id, id)),
    drop: (groupId) => changeGroupParent(group.id, groupId),
  });
}

function headerGroupId(header) {
  const raw = header.dataset.groupId;
  return raw === 'null' ? null : Number(raw);
}

function dropTargetAt(x, y, isExcluded) {
  const hit = document.elementFromPoint(x, y);
  const header = hit && hit.closest('.tree-group-header[data-group-id]');
  if (!header || isExcluded(headerGroupId(header))) return null;
  return header;
}

const treeGhost = ([icon, name, sub]) => ({
  build: () => {
    const ghost = el('div', 'server-drag-ghost');
    ghost.append(
      el('span', 'server-drag-ghost-icon', icon),
      el('span', 'server-drag-ghost-name', name),
      el('span', 'server-drag-ghost-sub', sub ?? ''),
    );
    ghost.style.scale = '0.9';
    ghost.style.opacity = '0';
    return ghost;
  },
  offset: { x: 12, y: -10 },
  lerp: 0.2,
  place: (ghost, x, y) => {
    ghost.style.transform = `translate(${x}px, ${y}px)`;
  },
  show: (ghost) => {
    ghost.style.opacity = '0.85';
    ghost.style.scale = '1';
  },
  hide: (ghost) => {
    ghost.style.opacity = '0';
    ghost.style.scale = '0.85';
  },
});

function startTreeDrag(e, rowEl, { ghost, isExcluded, drop }) {
  if (e.button !== 0) return;
  let target = null;
  const setTarget = (next) => {
    if (next === target) return;
    if (target) target.classList.remove('drag-over');
    target = next;
    if (target) target.classList.add('drag-over');
  };
  startDrag(e, {
    threshold: DRAG_THRESHOLD,
    ghost: treeGhost(ghost),
    begin: () => {
      rowEl.classList.add('dragging');
      document.body.style.userSelect = 'none';
      document.body.style.cursor = 'grabbing';
    },
    over: (x, y) => setTarget(dropTargetAt(x, y, isExcluded)),
    drop: (ev) => {
      document.body.style.userSelect = '';
      document.body.style.cursor = '';
      rowEl.classList.remove('dragging');
      setTarget(null);
      const header = dropTargetAt(ev.clientX, ev.clientY, isExcluded);
      if (header) drop(headerGroupId(header));
    },
  });
}
