// The catalogue in the page: loading groups, servers and extra logins into the page state, the
// reload every change made in the page ends with ("catalogue-changed"), the nested group tree,
// and the moves of a server into a group and of a group under another parent.
// Loads without a window (the core is reached only when a function is called).
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { emit } from '../base/bus.js';
import { serverInput } from '../base/connection.js';
import { catalogueState } from './catalogue-state.js';

// Replaces groups, servers and extra logins together; on any failure nothing is replaced.
export async function loadData() {
  const [groups, servers, users] = await Promise.all([
    invoke('db_get_groups'),
    invoke('db_get_servers'),
    invoke('db_get_all_server_users'),
  ]);
  catalogueState.groups = Array.isArray(groups) ? groups : [];
  state.servers = Array.isArray(servers) ? servers : [];
  state.serverUsers = Array.isArray(users) ? users : [];
}

// Loads the catalogue again and tells every view that shows it (the tree rebuilds itself).
export async function reloadCatalogue() {
  await loadData();
  emit('catalogue-changed');
}

// The ids of the groups that lie on a parent loop (a catalogue written by hand or by an older
// program may hold one): following parents up from such a group comes back to it. Each group is
// walked once, so a chain of many thousands of groups costs no more than its length.
function groupsOnParentLoops(groups, byId) {
  const onLoop = new Set();
  const walked = new Map(); // id -> 1 while on the current walk, 2 once settled
  for (const g of groups) {
    const path = [];
    let current = g;
    while (current && !walked.has(current.id)) {
      walked.set(current.id, 1);
      path.push(current.id);
      current = current.parent_id != null ? byId.get(current.parent_id) : undefined;
    }
    if (current && walked.get(current.id) === 1) {
      // The walk came back to a group of its own path: from there on it is a loop.
      for (let i = path.lastIndexOf(current.id); i < path.length; i++) onLoop.add(path[i]);
    }
    for (const id of path) walked.set(id, 2);
  }
  return onLoop;
}

// Map of group id -> copy of the group with `children`, plus the roots, both in list order. A
// group whose parent is missing from the list, or which lies on a parent loop, is a root, so
// every group shows and every walk ends; a group below a loop stays under its parent.
export function buildGroupTree(groups = catalogueState.groups) {
  const byId = new Map(groups.map((g) => [g.id, g]));
  const onLoop = groupsOnParentLoops(groups, byId);
  const map = new Map();
  for (const g of groups) map.set(g.id, { ...g, children: [] });
  const roots = [];
  for (const g of groups) {
    const node = map.get(g.id);
    const parent = g.parent_id != null ? map.get(g.parent_id) : undefined;
    if (parent && parent !== node && !onLoop.has(g.id)) parent.children.push(node);
    else roots.push(node);
  }
  return { map, roots };
}

// The tree walked depth first (a group, then its sub-groups), as [node, depth] pairs. Without
// recursion: a chain of groups as deep as the catalogue is long must not exhaust the stack.
export function walkGroupTree(roots) {
  const out = [];
  const stack = [];
  for (let i = roots.length - 1; i >= 0; i--) stack.push([roots[i], 0]);
  while (stack.length > 0) {
    const [node, depth] = stack.pop();
    out.push([node, depth]);
    for (let i = node.children.length - 1; i >= 0; i--) stack.push([node.children[i], depth + 1]);
  }
  return out;
}

// Views indent a group by its depth up to this many levels; deeper groups are shown at this
// indentation, so that hundreds of levels cannot make texts and layouts grow without bound.
export const SHOWN_DEPTH_LIMIT = 32;
export const shownDepth = (depth) => Math.min(depth, SHOWN_DEPTH_LIMIT);

// True when `candidateId` lies somewhere below `groupId`; a loop in the parents ends the walk.
export function isGroupDescendant(groupId, candidateId, groups = catalogueState.groups) {
  const byId = new Map(groups.map((g) => [g.id, g]));
  let current = byId.get(candidateId);
  const seen = new Set();
  while (current && current.parent_id != null && !seen.has(current.id)) {
    seen.add(current.id);
    if (current.parent_id === groupId) return true;
    current = byId.get(current.parent_id);
  }
  return false;
}

// Moves a server into a group (null: no group); a failed update leaves the tree as it was.
export async function changeServerGroup(serverId, groupId) {
  const server = state.servers.find((s) => s.id === serverId);
  const target = groupId ?? null;
  if (!server || (server.group_id ?? null) === target) return;
  try {
    await invoke('db_update_server', { server: serverInput({ ...server, group_id: target }) });
    await reloadCatalogue();
  } catch {
    // nothing is shown for a failed move
  }
}

// Puts a group under another parent (null: top level); never under itself or its own subtree.
export async function changeGroupParent(groupId, parentId) {
  const group = catalogueState.groups.find((g) => g.id === groupId);
  const target = parentId ?? null;
  if (!group || (group.parent_id ?? null) === target) return;
  if (target === groupId) return;
  if (target !== null && isGroupDescendant(groupId, target)) return;
  try {
    await invoke('db_move_group', { id: groupId, parentId: target });
    await reloadCatalogue();
  } catch {
    // nothing is shown for a failed move
  }
}
