// Service types with their icons and labels, a service's detail text, the filters of the two
// list tabs and the service editor's port rule. Pure: loads without a window.

export const SVC_ICONS = { web: '🌐', db: '🗄', was: '⚙', etc: '📌' };
export const SVC_LABELS = { web: 'WEB', db: 'DB', was: 'WAS', etc: 'ETC' };
export const SVC_TYPES = ['web', 'db', 'was', 'etc'];

// Types outside the table (the column default "custom") show a gear and their own name.
export const svcIcon = (type) => SVC_ICONS[type] ?? '⚙';
export const svcLabel = (type) => SVC_LABELS[type] ?? String(type ?? '');

// Which optional field groups of the editor a type shows.
export function svcFieldsShown(type) {
  return {
    url: type === 'web',
    host: type === 'db' || type === 'was',
    username: type === 'db' || type === 'was',
  };
}

const isSet = (v) => v !== null && v !== undefined && v !== '';

// "host:port" with only the parts that are set ("" when neither is).
export function hostPort(svc) {
  return [svc.host, svc.port].filter(isSet).join(':');
}

const lower = (v) => (v === null || v === undefined ? '' : String(v)).toLowerCase();

// Servers whose name, host or group name contains the text (any case), in list order.
export function filterServers(servers, text) {
  const q = lower(text);
  if (q === '') return servers.slice();
  return servers.filter(
    (s) => lower(s.name).includes(q) || lower(s.host).includes(q) || lower(s.group_name).includes(q),
  );
}

// Group names of the servers that own at least one service, ascending, without duplicates.
export function serviceGroupNames(services, serverById) {
  const names = new Set();
  for (const svc of services) {
    const name = serverById.get(svc.server_id)?.group_name;
    if (name) names.add(name);
  }
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// Services matching the text (name, server name, URL, host) and, when given, owned by a server
// of exactly that group name; in the order given.
export function filterServices(services, text, groupName, serverById) {
  const q = lower(text);
  return services.filter((svc) => {
    if (
      q !== '' &&
      !(
        lower(svc.name).includes(q) ||
        lower(svc.server_name).includes(q) ||
        lower(svc.url).includes(q) ||
        lower(svc.host).includes(q)
      )
    )
      return false;
    if (!groupName) return true;
    return (serverById.get(svc.server_id)?.group_name ?? '') === groupName;
  });
}

export const PORT_ERROR = '포트는 0에서 65535 사이의 정수여야 합니다.';

// The editor's port field: null when empty or 0, else a whole number in 1..65535; anything
// else (text the number field could not read, 65536, 3.5, -1) is refused with PORT_ERROR.
export function readServicePort(value, badInput = false) {
  if (badInput) return { error: PORT_ERROR };
  const text = String(value ?? '').trim();
  if (text === '') return { port: null };
  if (!/^\d+$/.test(text)) return { error: PORT_ERROR };
  const n = Number(text);
  if (n > 65535) return { error: PORT_ERROR };
  return { port: n === 0 ? null : n };
}
