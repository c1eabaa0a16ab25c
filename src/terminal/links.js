// Links in terminal output (OSC 8): which address a click opens. Loads without a window.

// The address of a clicked link, written out in full, for http and https only; anything else
// (file:, javascript:, mailto:, text that is no address) opens nothing.
export function linkAddress(uri) {
  let url;
  try {
    url = new URL(String(uri));
  } catch (_) {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
}
