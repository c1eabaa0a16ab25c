// The three singleton list tabs of the first pane (server list, service list, network graph):
// their buttons, the activation that takes pane 1 over, and the close that hands it back to the
// first terminal tab, the first SFTP tab, another list tab or the dashboard. They register one
// tab kind with the workspace; their panels' contents are server-list.js, service-list.js and
// graph.js.
import { state } from '../page/state.js';
import { buildTabMarkup, showPlaceholder } from '../page/shell.js';
import { syncTreeStatus } from '../page/server-tree.js';
import { registerTabKind, activateTab, tabKeysOf } from '../workspace/tabs.js';
import { renderServerListPanel, serverListSearchText } from './server-list.js';
import { redrawServiceList } from './service-list.js';
import { renderNetworkGraph, stopNetworkLayout } from './graph.js';

const $ = (id) => document.getElementById(id);
export const LIST_KIND = 'list';

const TABS = {
  servers: { cls: 'tab tab-servers-tab', icon: '☰', text: 'list', title: '서버 목록', panel: 'server-list-panel',
    redraw: () => renderServerListPanel(serverListSearchText()), handOver: [] },
  services: { cls: 'tab tab-services-tab', icon: '▦', text: 'list', title: '서비스 목록', panel: 'service-list-panel',
    redraw: redrawServiceList, handOver: ['servers'] },
  network: { cls: 'tab tab-network-tab', icon: '◈', text: 'graph', title: '네트워크', panel: 'network-panel',
    redraw: renderNetworkGraph, handOver: ['servers', 'services'] },
};
const buttons = new Map();

export const listTabButton = (key) => buttons.get(key) ?? null;

// Makes a list tab the active view of pane 1 and redraws its table or graph; the registry has
// already taken the highlight off every other tab. Answers the redraw's promise.
function activate(key) {
  state.activeTabId = key;
  $('dashboard').classList.add('hidden');
  $('terminal-container').style.display = 'none';
  for (const [k, tab] of Object.entries(TABS)) {
    $(tab.panel).classList.toggle('active', k === key);
    buttons.get(k)?.classList.toggle('active', k === key);
  }
  if (key !== 'network') stopNetworkLayout();
  const drawn = TABS[key].redraw();
  syncTreeStatus();
  return drawn;
}

function deactivate(key) {
  buttons.get(key)?.classList.remove('active');
  $(TABS[key].panel).classList.remove('active');
  if (key === 'network') stopNetworkLayout();
}

function close(key) {
  const button = buttons.get(key);
  if (!button) return;
  button.remove();
  buttons.delete(key);
  $(TABS[key].panel).classList.remove('active');
  if (key === 'network') stopNetworkLayout();
  state.activeTabId = null;
  const next = [...tabKeysOf('terminal'), ...tabKeysOf('sftp')][0] ??
    TABS[key].handOver.find((k) => buttons.has(k));
  if (next !== undefined) activateTab(next);
  else showPlaceholder(1);
}

function open(key) {
  if (!buttons.has(key)) {
    const tab = TABS[key];
    const button = document.createElement('div');
    button.className = tab.cls;
    button.innerHTML = buildTabMarkup({ prefixIcon: tab.icon, prefixText: tab.text, title: tab.title });
    button.addEventListener('click', (e) => {
      if (e.target instanceof Element && e.target.closest('.tab-close')) close(key);
      else activateTab(key);
    });
    $('terminal-tabs').appendChild(button);
    buttons.set(key, button);
  }
  return activateTab(key);
}

export const openServerListTab = () => open('servers');
export const openServiceListTab = () => open('services');
export const openNetworkTab = () => open('network');
export const closeServerListTab = () => close('servers');
export const closeServiceListTab = () => close('services');
export const closeNetworkTab = () => close('network');

// Redraws the server table with its search text when the server list is the active view
// (after a catalogue reload).
export function redrawServerListIfActive() {
  if (state.activeTabId === 'servers') renderServerListPanel(serverListSearchText());
}

export function registerListTabs() {
  registerTabKind(LIST_KIND, {
    owns: (key) => Object.hasOwn(TABS, key) && buttons.has(key),
    activate,
    deactivate,
    close,
    // The list tabs stay in pane 1.
    move: () => false,
  });
}
