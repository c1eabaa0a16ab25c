// Small helpers of the catalogue's dialog forms: the login-kind label, the radio groups, and the
// password or key fields that follow a login-kind choice.
import { byId } from '../base/dom.js';

export const authLabel = (authType) => (authType === 'key' ? 'SSH 키' : '비밀번호');

export const radioValue = (name) => {
  const checked = document.querySelector(`input[name="${name}"]:checked`);
  return checked ? checked.value : 'password';
};
export const setRadio = (name, value) => {
  const v = value === 'key' ? 'key' : 'password';
  for (const r of document.querySelectorAll(`input[name="${name}"]`)) r.checked = r.value === v;
};

function toggleBlocks(kind, passwordId, keyId) {
  byId(passwordId).classList.toggle('hidden', kind === 'key');
  byId(keyId).classList.toggle('hidden', kind !== 'key');
}
export const toggleAuthFields = (kind) => toggleBlocks(kind, 'group-password', 'group-key');
export const toggleTunnelAuthFields = (kind) => toggleBlocks(kind, 'tunnel-group-password', 'tunnel-group-key');
export const toggleEufFields = (kind) => toggleBlocks(kind, 'euf-group-password', 'euf-group-key');
