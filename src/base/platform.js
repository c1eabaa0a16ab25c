// The platform the page runs on: the product name, the platform marks on the root element, and
// the parts of the shell's injected object beyond commands and events (its window, its file
// dialog). An absent part of the shell is skipped silently.
export const APP_NAME = 'Skelvane';

const platformText = () => navigator.platform || '';
const userAgentText = () => navigator.userAgent || '';

export function isApplePlatform() {
  const p = platformText();
  return p.includes('Mac') || p.includes('iPhone') || p.includes('iPad') || userAgentText().includes('Macintosh');
}

export function isWindowsPlatform() {
  return platformText().includes('Win') || userAgentText().includes('Windows');
}

export function setPlatformMarks() {
  const root = document.documentElement;
  if (isApplePlatform()) root.classList.add('platform-mac');
  if (isWindowsPlatform()) root.classList.add('platform-win');
}

// The shell's window interface, when it offers one.
export function currentShellWindow() {
  const w = window.__SHELL__ && window.__SHELL__.window;
  if (!w) return null;
  if (typeof w.getCurrent === 'function') return w.getCurrent();
  return w;
}

// The shell's save-file dialog as a function of its options (a promise of the path, or null).
export function shellSaveDialog() {
  const s = window.__SHELL__;
  if (s && s.dialog && typeof s.dialog.save === 'function') return (o) => s.dialog.save(o);
  return (o) => s.save(o);
}

// Opens an address with the system's default handler through the shell's opener, whose scope
// decides what may open; never through a command line.
export const openAddress = (url) => window.__SHELL__.openUrl(String(url));

// The shell's open-file dialog as a function of its options, or null when there is none.
export function shellOpenDialog() {
  const s = window.__SHELL__;
  if (s && s.dialog && typeof s.dialog.open === 'function') return (o) => s.dialog.open(o);
  if (s && typeof s.open === 'function') return (o) => s.open(o);
  return null;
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
  } catch (_) {
    /* no focus notification: nothing to install */
  }
}
