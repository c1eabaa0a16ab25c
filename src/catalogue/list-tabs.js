// The three singleton list tabs of the first pane (server list, service list, network graph):
// their buttons, the activation that takes pane 1 over, and the close that hands it back to the
// first terminal tab, the first SFTP tab, another list tab or the dashboard. They are one tab
// kind of the workspace; their panels' contents are server-list.js, service-list.js, graph.js.
import { state } from '../base/state.js';
import { on } from '../base/bus.js';
import { el, byId } from '../base/dom.js';
import { registerTabKind, activateTab, openTabs, buildTabMarkup, showPlaceholder } from '../workspace/tabs.js';
import { renderServerListPanel, serverListSearchText } from './server-list.js';
import { redrawServiceList } from './service-list.js';
import { renderNetworkGraph, stopNetworkLayout } from './graph.js';

const KIND = 'list';

// The close hand-over: after the first terminal and SFTP tabs, these list tabs, in order.
const TABS = {
  servers: {
    cls: 'tab tab-servers-tab',
    icon: '☰',
    text: 'list',
    title: '서버 목록',
    panel: 'server-list-panel',
    redraw: () => renderServerListPanel(serverListSearchText()),
    handOver: [],
  },
  services: {
    cls: 'tab tab-services-tab',
    icon: '▦',
    text: 'list',
    title: '서비스 목록',
    panel: 'service-list-panel',
    redraw: redrawServiceList,
    handOver: ['servers'],
  },
  network: {
    cls: 'tab tab-network-tab',
    icon: '◈',
    text: 'graph',
    title: '네트워크',
    panel: 'network-panel',
    redraw: renderNetworkGraph,
    handOver: ['servers', 'services'],
  },
};
// Key -> {tabEl, containerEl, paneId} of the open list tabs, in opening order.
const open = new Map();
// The redraw the last activation started (open*Tab answers it, so a caller can wait for it).
let lastDraw = Promise.resolve();

function unmarkAll() {
  for (const [key, tab] of Object.entries(TABS)) {
    byId(tab.panel).classList.remove('active');
    open.get(key)?.tabEl.classList.remove('active');
  }
  stopNetworkLayout();
}

// The registry has set activeTabId and unmarked the other kinds' tabs in every pane.
function activate(key) {
  unmarkAll();
  byId('dashboard').classList.add('hidden');
  byId('terminal-container').style.display = 'none';
  byId(TABS[key].panel).classList.add('active');
  open.get(key).tabEl.classList.add('active');
  lastDraw = Promise.resolve(TABS[key].redraw());
}

function close(key) {
  const record = open.get(key);
  if (!record) return;
  record.tabEl.remove();
  open.delete(key);
  byId(TABS[key].panel).classList.remove('active');
  if (key === 'network') stopNetworkLayout();
  state.activeTabId = null;
  const first = (kind) => openTabs().find((t) => t.kind === kind && t.record.tabEl)?.key;
  const next = first('terminal') ?? first('sftp') ?? TABS[key].handOver.find((k) => open.has(k));
  if (next !== undefined) activateTab(next);
  else showPlaceholder(1);
}

function openListTab(key) {
  if (!open.has(key)) {
    const tab = TABS[key];
    const button = el('div', tab.cls);
    button.innerHTML = buildTabMarkup({ prefixIcon: tab.icon, prefixText: tab.text, title: tab.title });
    button.addEventListener('click', (e) => {
      if (e.target instanceof Element && e.target.closest('.tab-close')) close(key);
      else activateTab(key);
    });
    byId('terminal-tabs').appendChild(button);
    open.set(key, { tabEl: button, containerEl: byId(tab.panel), paneId: 1 });
  }
  activateTab(key);
  return lastDraw;
}

export const openServerListTab = () => openListTab('servers');
export const openServiceListTab = () => openListTab('services');
export const openNetworkTab = () => openListTab('network');
export const closeServerListTab = () => close('servers');
export const closeServiceListTab = () => close('services');
export const closeNetworkTab = () => close('network');

export function registerListTabs() {
  registerTabKind(KIND, {
    owns: (key) => (typeof key === 'string' ? open.get(key) : undefined),
    tabs: () => open.entries(),
    activate,
    // The list tabs live in pane 1; another kind's tab shown there puts them away.
    deactivate: (paneId) => {
      if (paneId === 1) unmarkAll();
    },
    close,
    move: () => {},
    paneMenu: false,
    // Taking pane 1 over unmarks the other kinds' tabs in every pane.
    everyPane: true,
  });
  on('placeholder-shown', (paneId) => {
    if (paneId === 1) unmarkAll();
  });
  // The server table follows catalogue reloads while it is the active view.
  on('catalogue-changed', () => {
    if (state.activeTabId === 'servers') TABS.servers.redraw();
  });
}
