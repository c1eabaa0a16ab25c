// Which groups of the tree are collapsed, kept in local storage under "kestrom_group_collapsed":
// one object of group id (as text, or "ungrouped" for the bucket) -> true when collapsed.
// A group without an entry is collapsed.
export const GROUP_COLLAPSE_KEY = 'kestrom_group_collapsed';
export const UNGROUPED_KEY = 'ungrouped';

export function loadGroupCollapseState() {
  try {
    const parsed = JSON.parse(localStorage.getItem(GROUP_COLLAPSE_KEY));
    // A stored value of another shape (null, a number, a list) counts as no state at all.
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function saveGroupCollapseState(obj) {
  try {
    localStorage.setItem(GROUP_COLLAPSE_KEY, JSON.stringify(obj));
  } catch {
    // storage full or unavailable: the tree simply forgets
  }
}

export function setGroupCollapsedState(key, collapsed) {
  const obj = loadGroupCollapseState();
  obj[String(key)] = !!collapsed;
  saveGroupCollapseState(obj);
}

export function isCollapsed(collapseState, key) {
  const v = collapseState[String(key)];
  return v === undefined ? true : v === true;
}
