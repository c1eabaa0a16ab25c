// The terminal appearance settings as plain values: the defaults, the choices the settings
// panel offers, reading a stored copy, the colour arithmetic and the emulator options that
// follow from a settings object. Loads without a window.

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
  ['#000000', 'Black'],
  ['#0d0d0d', 'Deep Black'],
  ['#1e1e1e', 'VS Dark'],
  ['#1e1e2e', 'Catppuccin'],
  ['#282a36', 'Dracula'],
  ['#2e3440', 'Nord'],
  ['#002b36', 'Solarized'],
  ['#272822', 'Monokai'],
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

// The settings a stored JSON text gives: the defaults, overridden by each stored value of the
// right kind; keys the page does not know are kept as stored.
export function parseTermSettings(text) {
  const settings = { ...DEFAULT_SETTINGS };
  let stored = null;
  try {
    stored = JSON.parse(text);
  } catch (_) {
    stored = null;
  }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return settings;
  for (const [key, value] of Object.entries(stored)) {
    if (VALID[key] && !VALID[key](value)) continue;
    settings[key] = value;
  }
  return settings;
}

export function clampBgOpacity(value) {
  const n = Number(value);
  if (value === null || value === undefined || typeof value === 'boolean' || !Number.isFinite(n)) return 1;
  return Math.min(1, Math.max(0, n));
}

// "#rgb" or "#rrggbb" with the opacity as an rgba() colour; any other text unchanged.
export function colorWithOpacity(color, opacity) {
  const alpha = clampBgOpacity(opacity);
  const text = String(color || '#000000').trim();
  const m = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(text);
  if (!m) return text;
  let hex = m[1];
  if (hex.length === 3)
    hex = hex
      .split('')
      .map((c) => c + c)
      .join('');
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
    black: '#3a3a3a',
    brightBlack: '#5c5c5c',
    red: '#e06c75',
    brightRed: '#e06c75',
    green: '#87c98a',
    brightGreen: '#87c98a',
    yellow: '#d4a84b',
    brightYellow: '#d4a84b',
    blue: '#7eaee8',
    brightBlue: '#7eaee8',
    magenta: '#c792ea',
    brightMagenta: '#c792ea',
    cyan: '#56b6c2',
    brightCyan: '#56b6c2',
    white: '#abb2bf',
    brightWhite: '#e0e0e0',
  };
}

// The emulator options that the settings decide; creating a terminal and applying changed
// settings to an open one both use these.
export function settingsOptions(settings) {
  return {
    fontFamily: settings.fontFamily,
    fontSize: settings.fontSize,
    cursorStyle: settings.cursorStyle,
    cursorBlink: settings.cursorBlink,
    theme: buildTermTheme(settings.bgColor, settings.bgOpacity),
  };
}
