// The registry of tab kinds and what every tab shares: the active tab, the tab button markup,
// the place of a new tab and the pane placeholders. Activating and closing a tab go through
// here and name no kind; moving tabs between panes is panes.js, the header's drag and clicks
// tab-drag.js.
//
// A kind registers itself once with registerTabKind(name, spec):
//   owns(key)              the record of the open tab this key names, or undefined when the key
//                          is none of this kind's. A key is what `state.activeTabId` holds: a
//                          terminal's session id, "s:<server id>" for an SFTP tab, a list's name.
//                          A record has `tabEl` (its button), `containerEl` (its content),
//                          `paneId` (absent: pane 1) and, for a tab of a server, `server`.
//   tabs()                 the kind's open tabs in opening order, as [key, record] pairs
//   activate(key, how)     shows and marks the tab; the registry has set `activeTabId`, unmarked
//                          the other kinds' tabs of its pane and hidden the pane's placeholder.
//                          `how.takeFocus` false: the user did not ask for it, so it takes no
//                          keyboard
//   deactivate(paneId)     unmarks the kind's tabs in that pane: another kind's tab shows there
//   close(key, how)        ends the tab and decides what its pane shows next (see openTabs,
//                          activateTab, showPlaceholder); `how.ended` true: the tab ended on its
//                          own, so what is shown next takes no keyboard
//   move(key, paneId, activated)  the kind's own part of a move between panes, after the
//                          header and content were put into the new pane
//   paneMenu               true when a right-button press on the header opens the pane menu
//   everyPane              true when activating the kind's tab unmarks the other kinds' tabs in
//                          every pane, not only its own (the list tabs take pane 1 over)
// The order of registration is the order of every walk over all tabs (terminal tabs first).
import { state } from '../base/state.js';
import { emit } from '../base/bus.js';
import { esc, byId } from '../base/dom.js';
import { workspaceState } from './pane-state.js';

const kinds = [];

export function registerTabKind(name, spec) {
  kinds.push({ name, ...spec });
}

const paneOfRecord = (record) => record.paneId || 1;

function kindOf(key) {
  if (key === null || key === undefined) return null;
  return kinds.find((k) => k.owns(key)) || null;
}

// The record of the open tab `key` names, of whichever kind, or undefined.
export function tabRecord(key) {
  const kind = kindOf(key);
  return kind ? kind.owns(key) : undefined;
}

export function tabPaneOf(key) {
  const record = tabRecord(key);
  return record ? paneOfRecord(record) : null;
}

// The name of the kind whose open tab `key` names, or null.
export const tabKindOf = (key) => kindOf(key)?.name ?? null;

// True while the pane of that id is open.
export const paneExists = (paneId) => workspaceState.panes.has(paneId);

// Puts a new tab's header at the end of the pane's tab bar and its content into the pane.
export function placeNewTab(paneId, tabEl, containerEl) {
  const pane = workspaceState.panes.get(paneId);
  pane.tabBarEl.appendChild(tabEl);
  pane.containerEl.appendChild(containerEl);
}

// Every open tab as {key, kind, record}: kinds in registration order, each in opening order;
// with a pane id, only that pane's tabs.
export function openTabs(paneId = null) {
  const out = [];
  for (const kind of kinds) {
    for (const [key, record] of kind.tabs()) {
      if (paneId === null || paneOfRecord(record) === paneId) out.push({ key, kind: kind.name, record });
    }
  }
  return out;
}

export const hasPaneMenu = (key) => !!kindOf(key)?.paneMenu;

// Shows the tab. Only a user's own action gives it the keyboard: anything else passes
// {takeFocus: false}, so typing meant for one session never lands in another.
export function activateTab(key, { takeFocus = true } = {}) {
  const kind = kindOf(key);
  if (!kind) return;
  const paneId = paneOfRecord(kind.owns(key));
  state.activeTabId = key;
  const panes = kind.everyPane ? [...workspaceState.panes.keys()] : [paneId];
  for (const other of kinds) if (other !== kind) for (const p of panes) other.deactivate(p);
  hidePlaceholder(paneId);
  kind.activate(key, { takeFocus });
  const { tabEl } = kind.owns(key);
  if (tabEl) revealTabHeader(tabEl);
  emit('tabs-changed');
}

// Scrolls a tab's bar sideways just far enough to show the whole header with its margins.
export function revealTabHeader(tabEl) {
  const bar = tabEl.parentElement;
  if (!bar || !bar.classList.contains('terminal-tabs') || !tabEl.isConnected) return;
  const margin = parseFloat(getComputedStyle(tabEl).marginLeft) || 0;
  const b = bar.getBoundingClientRect();
  const t = tabEl.getBoundingClientRect();
  if (t.left - margin < b.left) bar.scrollLeft -= b.left - (t.left - margin);
  else if (t.right + margin > b.right) bar.scrollLeft += Math.min(t.right + margin - b.right, t.left - margin - b.left);
}

// Closes the tab; `ended` true when it ended by itself (its session did) rather than by the user.
export function closeTab(key, { ended = false } = {}) {
  const kind = kindOf(key);
  if (!kind) return;
  kind.close(key, { ended });
  emit('tabs-changed');
}

// Gives the kind the move of its tab; panes.js has already placed header and content.
export function tabMoved(key, paneId, activated) {
  kindOf(key)?.move(key, paneId, activated);
}

// Inner markup of a tab button. prefixIcon and prefixText are the page's own constants;
// titleHtml is markup whose parts the caller has escaped.
export function buildTabMarkup({ prefixIcon, prefixText, title, titleHtml }) {
  const titlePart = titleHtml !== undefined && titleHtml !== null ? titleHtml : esc(title);
  return (
    `<span class="tab-prefix"><span class="tab-prefix-icon">${prefixIcon}</span>` +
    `<span class="tab-prefix-text">${prefixText}</span></span>` +
    `<span class="tab-title">${titlePart}</span>` +
    '<span class="tab-status"></span>' +
    '<span class="tab-close">✕</span>'
  );
}

// ---- placeholders: what a pane shows while none of its tabs is shown ----

export function hidePlaceholder(paneId = 1) {
  if (paneId === 1) {
    byId('dashboard').classList.add('hidden');
    const c = byId('terminal-container');
    c.style.display = 'flex';
    c.style.flexDirection = 'column';
    return;
  }
  const pane = workspaceState.panes.get(paneId);
  if (!pane) return;
  pane.containerEl.style.display = 'flex';
  pane.containerEl.style.flexDirection = 'column';
  pane.placeholderEl.style.display = 'none';
}

// Pane 1's placeholder is the dashboard, which renders itself on "placeholder-shown"; views
// that share pane 1's body without being in its container put themselves away on it too.
export function showPlaceholder(paneId = 1) {
  if (paneId === 1) {
    byId('dashboard').classList.remove('hidden');
    byId('terminal-container').style.display = 'none';
    emit('placeholder-shown', 1);
    return;
  }
  const pane = workspaceState.panes.get(paneId);
  if (!pane) return;
  pane.containerEl.style.display = 'none';
  pane.placeholderEl.style.display = '';
  emit('placeholder-shown', paneId);
}
