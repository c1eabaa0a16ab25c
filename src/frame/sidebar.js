// The sidebar's frame: its width dragged with the resize handle (160 to 400 px, not stored),
// the toggle that collapses it, and its menu. After a width change the active terminal is
// refitted through the function main.js hands over.
import { byId } from '../base/dom.js';

// Handed over by main.js: fits the active tab's terminal to its container, when it is one.
let fitActive = () => {};

export function showSidebarMenu() {
  const r = byId('btn-sidebar-menu').getBoundingClientRect();
  const menu = byId('sidebar-menu');
  menu.style.top = `${r.bottom + 4}px`;
  menu.style.left = `${r.left}px`;
  menu.classList.remove('hidden');
}

export function hideSidebarMenu() {
  byId('sidebar-menu').classList.add('hidden');
}

export function initResizeHandle() {
  const handle = byId('resize-handle');
  const sidebar = document.querySelector('.sidebar');
  let dragging = false;
  let startX = 0;
  let startWidth = 0;
  handle.addEventListener('mousedown', (e) => {
    dragging = true;
    startX = e.clientX;
    startWidth = sidebar.getBoundingClientRect().width;
    handle.classList.add('dragging');
    document.body.style.userSelect = 'none';
    document.body.style.cursor = 'col-resize';
  });
  document.addEventListener('mousemove', (e) => {
    if (!dragging) return;
    const width = Math.max(160, Math.min(400, startWidth + e.clientX - startX));
    sidebar.style.width = `${width}px`;
  });
  document.addEventListener('mouseup', () => {
    if (!dragging) return;
    dragging = false;
    handle.classList.remove('dragging');
    document.body.style.userSelect = '';
    document.body.style.cursor = '';
    fitActive();
  });
}

function initSidebarToggle() {
  const btn = byId('btn-sidebar-toggle');
  btn.addEventListener('click', () => {
    const collapsed = document.querySelector('.app').classList.toggle('sidebar-collapsed');
    btn.textContent = collapsed ? '▶' : '◀';
    btn.title = collapsed ? '서버 목록 열기' : '서버 목록 닫기';
    requestAnimationFrame(fitActive);
  });
}

// `entries` maps a menu entry's id to what it opens; every click that reaches the document
// hides the menu, on an entry or elsewhere.
function initSidebarMenu(entries) {
  byId('btn-sidebar-menu').addEventListener('click', (e) => {
    e.stopPropagation();
    if (byId('sidebar-menu').classList.contains('hidden')) showSidebarMenu();
    else hideSidebarMenu();
  });
  document.addEventListener('click', () => hideSidebarMenu());
  for (const [id, open] of Object.entries(entries)) {
    byId(id).addEventListener('click', () => {
      hideSidebarMenu();
      open();
    });
  }
}

// `fitActive()` is handed over by main.js; `menu` maps sidebar menu entry ids to their actions.
export function initSidebar({ fitActive: fit, menu }) {
  fitActive = fit;
  initSidebarToggle();
  initSidebarMenu(menu);
}
