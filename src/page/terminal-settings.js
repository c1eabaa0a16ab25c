// Terminal appearance: the settings object kept under "kestrom_settings", colour arithmetic,
// the terminal theme, the overlay scrollbar, the settings dialog's terminal panel with its
// live preview, and the window translucency that follows the background opacity.
import { invoke } from './bridge.js';
import { state } from './state.js';
import { Xterm, FitAddon } from './shell.js';
import { applyUnicode11Addon } from './terminal-tabs.js';

export const SETTINGS_KEY = 'kestrom_settings';

export const DEFAULT_SETTINGS = Object.freeze({
  fontFamily: "'SF Mono', 'Cascadia Code', 'Fira Code', monospace",
  fontSize: 13,
  cursorStyle: 'block',
  cursorBlink: true,
  bgColor: '#000000',
  bgOpacity: 0.85,
});

export const FONTS = [
  ['SF Mono', "'SF Mono', monospace"],
  ['Cascadia Code', "'Cascadia Code', monospace"],
  ['Fira Code', "'Fira Code', monospace"],
  ['JetBrains Mono', "'JetBrains Mono', monospace"],
  ['Menlo', 'Menlo, monospace'],
  ['Monaco', 'Monaco, monospace'],
  ['Consolas', 'Consolas, monospace'],
  ['Courier New', "'Courier New', monospace"],
];

export const BG_PRESETS = [
  ['#000000', 'Black'], ['#0d0d0d', 'Deep Black'], ['#1e1e1e', 'VS Dark'],
  ['#1e1e2e', 'Catppuccin'], ['#282a36', 'Dracula'], ['#2e3440', 'Nord'],
  ['#002b36', 'Solarized'], ['#272822', 'Monokai'],
];

const CURSOR_STYLES = ['block', 'underline', 'bar'];

// A stored value of the wrong kind would break the terminal options, so it reads as absent.
const VALID = {
  fontFamily: (v) => typeof v === 'string' && v.trim() !== '',
  fontSize: (v) => typeof v === 'number' && Number.isFinite(v) && v > 0,
  cursorStyle: (v) => CURSOR_STYLES.includes(v),
  cursorBlink: (v) => typeof v === 'boolean',
  bgColor: (v) => typeof v === 'string',
  bgOpacity: (v) => typeof v === 'number',
};

export function loadTermSettings() {
  const settings = { ...DEFAULT_SETTINGS };
  let stored = null;
  try { stored = JSON.parse(localStorage.getItem(SETTINGS_KEY)); } catch (_) { stored = null; }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return settings;
  for (const [key, value] of Object.entries(stored)) {
    if (VALID[key] && !VALID[key](value)) continue;
    settings[key] = value;
  }
  return settings;
}

export let termSettings = loadTermSettings();

export function setTermSettings(next) {
  termSettings = next;
}

export function saveTermSettings(settings) {
  try { localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings)); } catch (_) { /* ignored */ }
}

export function clampBgOpacity(value) {
  const n = Number(value);
  if (value === null || value === undefined || typeof value === 'boolean' || !Number.isFinite(n)) return 1;
  return Math.min(1, Math.max(0, n));
}

export function colorWithOpacity(color, opacity) {
  const alpha = clampBgOpacity(opacity);
  const text = String(color || '#000000').trim();
  const m = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(text);
  if (!m) return text;
  let hex = m[1];
  if (hex.length === 3) hex = hex.split('').map((c) => c + c).join('');
  const r = parseInt(hex.slice(0, 2), 16);
  const g = parseInt(hex.slice(2, 4), 16);
  const b = parseInt(hex.slice(4, 6), 16);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function getBgColorLabel(color) {
  const preset = BG_PRESETS.find(([c]) => c === color);
  return preset ? preset[1] : '사용자 지정';
}

export function buildTermTheme(bgColor, opacity = 1) {
  return {
    background: colorWithOpacity(bgColor || '#000000', opacity),
    foreground: '#e0e0e0',
    cursor: '#c8c8c8',
    selectionBackground: '#4a4a4a',
    black: '#3a3a3a', brightBlack: '#5c5c5c',
    red: '#e06c75', brightRed: '#e06c75',
    green: '#87c98a', brightGreen: '#87c98a',
    yellow: '#d4a84b', brightYellow: '#d4a84b',
    blue: '#7eaee8', brightBlue: '#7eaee8',
    magenta: '#c792ea', brightMagenta: '#c792ea',
    cyan: '#56b6c2', brightCyan: '#56b6c2',
    white: '#abb2bf', brightWhite: '#e0e0e0',
  };
}

export function applyTerminalSurface(element, settings) {
  if (!element) return;
  element.style.setProperty('--terminal-bg', colorWithOpacity(settings.bgColor, settings.bgOpacity));
}

export function applyAppTransparency(settings) {
  document.documentElement.style.setProperty('--terminal-bg',
    colorWithOpacity(settings.bgColor || '#000000', settings.bgOpacity));
  invoke('set_window_transparency', { opacity: clampBgOpacity(settings.bgOpacity) }).catch(() => {});
}

// The overlay scrollbar. The emulator scrolls its own viewport, so the thumb is computed
// from the emulator's buffer (visible rows against all rows) rather than from DOM scroll sizes.
export function attachCustomScrollbar(container, term) {
  const bar = document.createElement('div');
  bar.className = 'xterm-custom-scrollbar';
  const thumb = document.createElement('div');
  thumb.className = 'xterm-custom-scrollbar-thumb';
  bar.appendChild(thumb);
  container.appendChild(bar);
  container.style.position = 'relative';

  const metrics = () => {
    const buf = term.buffer.active;
    return { rows: term.rows, total: buf.length, top: buf.viewportY, track: bar.clientHeight };
  };
  const update = () => {
    const { rows, total, top, track } = metrics();
    const ratio = total > 0 ? rows / total : 1;
    if (ratio >= 1 || track <= 0) { bar.style.display = 'none'; return; }
    bar.style.display = '';
    const thumbH = Math.max(20, track * ratio);
    const range = total - rows;
    thumb.style.height = `${thumbH}px`;
    thumb.style.top = `${range > 0 ? (top / range) * (track - thumbH) : 0}px`;
  };

  const observer = new MutationObserver(() => {
    const viewport = container.querySelector('.xterm-viewport');
    if (viewport && !viewport.dataset.scrollbarHooked) {
      viewport.dataset.scrollbarHooked = '1';
      viewport.addEventListener('scroll', update, { passive: true });
    }
    update();
  });
  observer.observe(container, { childList: true, subtree: true });
  term.onRender(update);
  term.onResize(update);
  term.onScroll(update);

  thumb.addEventListener('mousedown', (e) => {
    e.preventDefault();
    bar.classList.add('dragging');
    const start = { y: e.clientY, ...metrics(), thumbH: thumb.offsetHeight };
    const onMove = (ev) => {
      const range = start.total - start.rows;
      const span = start.track - start.thumbH;
      if (span <= 0) return;
      term.scrollToLine(Math.round(start.top + (ev.clientY - start.y) * (range / span)));
    };
    const onUp = () => {
      bar.classList.remove('dragging');
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mouseup', onUp);
    };
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
  });
  update();
  return { dispose: () => observer.disconnect() };
}

// ---- The settings dialog's terminal panel ----

const byId = (id) => document.getElementById(id);

export function updateSwatchSelection(bg) {
  document.querySelectorAll('#bg-color-row .bg-swatch').forEach((sw) => {
    const radio = sw.querySelector('input[name="bg_color"]');
    if (sw.dataset.color) sw.classList.toggle('selected', sw.dataset.color === bg);
    else sw.classList.toggle('selected', !!(radio && radio.checked));
  });
}

export function renderTerminalSettings() {
  const fontSel = byId('setting-font-family');
  fontSel.replaceChildren(...FONTS.map(([label, value]) => {
    const opt = document.createElement('option');
    opt.value = value;
    opt.textContent = label;
    opt.selected = value === termSettings.fontFamily;
    return opt;
  }));
  byId('setting-font-size').value = termSettings.fontSize;
  document.querySelectorAll('input[name="cursor_style"]').forEach((r) => {
    r.checked = r.value === termSettings.cursorStyle;
  });
  byId('setting-cursor-blink').checked = !!termSettings.cursorBlink;

  const custom = byId('setting-bg-custom');
  let matched = false;
  document.querySelectorAll('input[name="bg_color"]').forEach((r) => {
    r.checked = r.value !== 'custom' && r.value === termSettings.bgColor;
    matched = matched || r.checked;
  });
  if (!matched) {
    document.querySelector('input[name="bg_color"][value="custom"]').checked = true;
    if (/^#[0-9a-fA-F]{6}$/.test(termSettings.bgColor)) custom.value = termSettings.bgColor;
    custom.classList.remove('hidden');
  } else {
    custom.classList.add('hidden');
  }
  byId('bg-color-name').textContent = getBgColorLabel(termSettings.bgColor);
  updateSwatchSelection(termSettings.bgColor);

  const pct = Math.round(clampBgOpacity(termSettings.bgOpacity) * 100);
  byId('setting-bg-opacity').value = pct;
  byId('setting-bg-opacity-value').textContent = `${pct}%`;
}

export function currentFormSettings() {
  const size = parseInt(byId('setting-font-size').value, 10);
  const cursor = document.querySelector('input[name="cursor_style"]:checked');
  const bg = document.querySelector('input[name="bg_color"]:checked');
  let bgColor = termSettings.bgColor;
  if (bg) bgColor = bg.value === 'custom' ? byId('setting-bg-custom').value : bg.value;
  return {
    ...termSettings,
    fontFamily: byId('setting-font-family').value,
    fontSize: Number.isFinite(size) ? size : 13,
    cursorStyle: cursor ? cursor.value : 'block',
    cursorBlink: byId('setting-cursor-blink').checked,
    bgColor,
    bgOpacity: clampBgOpacity(Number(byId('setting-bg-opacity').value) / 100),
  };
}

function applyToTerminal(term, settings) {
  term.options.fontFamily = settings.fontFamily;
  term.options.fontSize = settings.fontSize;
  term.options.cursorStyle = settings.cursorStyle;
  term.options.cursorBlink = settings.cursorBlink;
  term.options.theme = buildTermTheme(settings.bgColor, settings.bgOpacity);
}

export function applySettingsToAllTabs(settings) {
  applyAppTransparency(settings);
  for (const tab of state.tabs.values()) {
    applyToTerminal(tab.term, settings);
    applyTerminalSurface(tab.containerEl, settings);
    if (tab.term.element) {
      try { tab.fitAddon.fit(); } catch (_) { /* a hidden tab has no size to fit */ }
    }
  }
}

export function applySettingsToPreview(settings) {
  if (!state.previewTerm) return;
  applyAppTransparency(settings);
  applyTerminalSurface(byId('terminal-preview'), settings);
  applyToTerminal(state.previewTerm, settings);
  requestAnimationFrame(() => { try { state.previewFit?.fit(); } catch (_) { /* closed */ } });
}

export function onSettingChange() {
  termSettings = currentFormSettings();
  saveTermSettings(termSettings);
  applySettingsToAllTabs(termSettings);
  applySettingsToPreview(termSettings);
}

export function initPreviewTerm() {
  if (state.previewTerm) {
    applySettingsToPreview(currentFormSettings());
    return;
  }
  const container = byId('terminal-preview');
  const term = new Xterm({
    allowProposedApi: true,
    theme: buildTermTheme(termSettings.bgColor, termSettings.bgOpacity),
    fontFamily: termSettings.fontFamily,
    fontSize: termSettings.fontSize,
    cursorStyle: termSettings.cursorStyle,
    cursorBlink: termSettings.cursorBlink,
    rows: 5,
    cols: 40,
    disableStdin: true,
    scrollback: 0,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  applyUnicode11Addon(term);
  applyTerminalSurface(container, termSettings);
  term.open(container);
  term.write('\x1b[32m$\x1b[0m ssh admin@example.com\r\n');
  term.write('Welcome to Ubuntu 24.04 LTS\r\n');
  term.write('\x1b[32madmin@example\x1b[0m:\x1b[34m~\x1b[0m$ ');
  state.previewTerm = term;
  state.previewFit = fit;
  requestAnimationFrame(() => { try { fit.fit(); } catch (_) { /* closed meanwhile */ } });
}

export function initTerminalSettingsForm() {
  byId('setting-font-family').addEventListener('change', onSettingChange);
  byId('setting-font-size').addEventListener('change', onSettingChange);
  byId('setting-bg-opacity').addEventListener('input', () => {
    byId('setting-bg-opacity-value').textContent = `${byId('setting-bg-opacity').value}%`;
    onSettingChange();
  });
  document.querySelectorAll('input[name="cursor_style"]').forEach((r) => {
    r.addEventListener('change', onSettingChange);
  });
  byId('setting-cursor-blink').addEventListener('change', onSettingChange);

  const custom = byId('setting-bg-custom');
  document.querySelectorAll('input[name="bg_color"]').forEach((r) => {
    r.addEventListener('change', () => {
      if (r.value === 'custom') {
        custom.classList.remove('hidden');
        updateSwatchSelection(null);
        custom.click();
        return;
      }
      custom.classList.add('hidden');
      byId('bg-color-name').textContent = getBgColorLabel(r.value);
      updateSwatchSelection(r.value);
      onSettingChange();
    });
  });
  custom.addEventListener('input', () => {
    byId('bg-color-name').textContent = getBgColorLabel(custom.value);
    document.querySelector('input[name="bg_color"][value="custom"]').checked = true;
    updateSwatchSelection(null);
    onSettingChange();
  });
}
