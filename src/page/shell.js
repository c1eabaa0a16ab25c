// Page frame helpers every page module shares: the library globals, escaping, tab-button
// markup, pane placeholders, the page's own confirm and prompt dialogs, pane 1's
// registration, the platform marks and the window focus mark.
import { state } from './state.js';
import { renderDashboard } from './dashboard.js';

export const Xterm = window.Terminal;
export const FitAddon = window.FitAddon;
export const Unicode11Addon = window.Unicode11Addon;
export const APP_NAME = 'Skelvane';

const platformText = () => (navigator.platform || '');
const userAgentText = () => (navigator.userAgent || '');

export function isApplePlatform() {
  const p = platformText();
  return p.includes('Mac') || p.includes('iPhone') || p.includes('iPad') ||
    userAgentText().includes('Macintosh');
}

export function isWindowsPlatform() {
  return platformText().includes('Win') || userAgentText().includes('Windows');
}

export function setPlatformMarks() {
  const root = document.documentElement;
  if (isApplePlatform()) root.classList.add('platform-mac');
  if (isWindowsPlatform()) root.classList.add('platform-win');
}

// Any value as HTML-safe text; "&" goes first so existing entities are escaped once more.
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Inner markup of a tab button. prefixIcon and prefixText are the page's own constants;
// titleHtml is markup whose parts the caller has escaped.
export function buildTabMarkup({ prefixIcon, prefixText, title, titleHtml }) {
  const titlePart = titleHtml !== undefined && titleHtml !== null ? titleHtml : esc(title);
  return `<span class="tab-prefix"><span class="tab-prefix-icon">${prefixIcon}</span>` +
    `<span class="tab-prefix-text">${prefixText}</span></span>` +
    `<span class="tab-title">${titlePart}</span>` +
    '<span class="tab-status"></span>' +
    '<span class="tab-close">✕</span>';
}

export function hidePlaceholder(paneId = 1) {
  if (paneId === 1) {
    document.getElementById('dashboard').classList.add('hidden');
    const c = document.getElementById('terminal-container');
    c.style.display = 'flex';
    c.style.flexDirection = 'column';
    return;
  }
  const pane = state.panes.get(paneId);
  if (!pane) return;
  pane.containerEl.style.display = 'flex';
  pane.containerEl.style.flexDirection = 'column';
  pane.placeholderEl.style.display = 'none';
}

export function showPlaceholder(paneId = 1) {
  if (paneId === 1) {
    document.getElementById('dashboard').classList.remove('hidden');
    document.getElementById('terminal-container').style.display = 'none';
    for (const id of ['server-list-panel', 'service-list-panel', 'network-panel']) {
      document.getElementById(id)?.classList.remove('active');
    }
    if (state.networkAnimFrame !== null) {
      cancelAnimationFrame(state.networkAnimFrame);
      state.networkAnimFrame = null;
    }
    renderDashboard();
    return;
  }
  const pane = state.panes.get(paneId);
  if (!pane) return;
  pane.containerEl.style.display = 'none';
  pane.placeholderEl.style.display = '';
}

export function initPane1() {
  state.columns.set(1, { el: document.getElementById('pane-col-1'), dividerEl: null });
  state.panes.set(1, {
    tabBarEl: document.getElementById('terminal-tabs'),
    containerEl: document.getElementById('terminal-container'),
    placeholderEl: document.getElementById('dashboard'),
    dockEl: document.getElementById('dock-pane-1'),
    rowDividerEl: null,
    colId: 1,
  });
}

// The one open confirm or prompt layer: its element and how to settle it.
let openLayer = null;

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Builds, shows and wires one confirm/prompt layer. `answers` maps a way of closing
// ("ok" or "cancel") to the promise's value; a replaced layer settles with its cancel value.
function openDialogLayer(buildBody, answers, onShown) {
  if (openLayer) openLayer.dismiss();
  document.querySelectorAll('.confirm-overlay').forEach((n) => n.remove());

  const overlay = el('div', 'confirm-overlay');
  const box = el('div', 'confirm-box');
  const parts = buildBody();
  parts.forEach((p) => box.appendChild(p));
  const actions = el('div', 'confirm-actions');
  const cancelBtn = el('button', 'btn-ghost confirm-cancel', '취소');
  const okBtn = el('button', 'btn-primary confirm-ok', answers.okLabel);
  actions.append(cancelBtn, okBtn);
  box.appendChild(actions);
  overlay.appendChild(box);

  return new Promise((resolve) => {
    let settled = false;
    const layer = {};
    const finish = (how, removeAtOnce) => {
      if (settled) return;
      settled = true;
      window.removeEventListener('keydown', onKey, true);
      if (openLayer === layer) openLayer = null;
      overlay.classList.remove('visible');
      if (removeAtOnce) overlay.remove();
      else setTimeout(() => overlay.remove(), 200);
      resolve(how === 'ok' ? answers.ok() : answers.cancel);
    };
    // Captured on the window so that Enter and Escape answer the dialog and never
    // also reach a focused terminal (whose own key handler sits on its text area).
    const onKey = (e) => {
      if (e.key !== 'Enter' && e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      finish(e.key === 'Enter' ? 'ok' : 'cancel');
    };
    layer.dismiss = () => finish('cancel', true);
    openLayer = layer;

    okBtn.addEventListener('click', () => finish('ok'));
    cancelBtn.addEventListener('click', () => finish('cancel'));
    overlay.addEventListener('click', (e) => { if (e.target === overlay) finish('cancel'); });
    window.addEventListener('keydown', onKey, true);

    document.body.appendChild(overlay);
    requestAnimationFrame(() => { if (!settled) overlay.classList.add('visible'); });
    if (onShown) onShown();
  });
}

export function confirmDialog(message, okLabel = '삭제') {
  return openDialogLayer(() => {
    const msg = el('div', 'confirm-msg');
    msg.innerHTML = esc(message).replace(/\r\n|\r|\n/g, '<br>');
    return [msg];
  }, { okLabel, ok: () => true, cancel: false });
}

export function promptDialog(message, placeholder = '') {
  const input = el('input', 'prompt-input');
  input.type = 'text';
  input.placeholder = placeholder ?? '';
  return openDialogLayer(() => [el('div', 'confirm-msg', message ?? ''), input],
    { okLabel: '확인', ok: () => input.value.trim(), cancel: null },
    () => setTimeout(() => input.focus(), 50));
}

// The shell's window interface, when it offers one (absent parts are skipped silently).
export function currentShellWindow() {
  const w = window.__SHELL__ && window.__SHELL__.window;
  if (!w) return null;
  if (typeof w.getCurrent === 'function') return w.getCurrent();
  return w;
}

export function initWindowFocusEffect() {
  if (!isWindowsPlatform()) return;
  const win = currentShellWindow();
  if (!win || typeof win.onFocusChanged !== 'function') return;
  try {
    win.onFocusChanged((ev) => {
      const focused = ev && typeof ev === 'object' && 'payload' in ev ? ev.payload : ev;
      document.documentElement.classList.toggle('app-unfocused', !focused);
    });
  } catch (_) { /* no focus notification: nothing to install */ }
}
