// A server record's connection fields as the arguments of the commands that carry them
// (db_add_server and db_update_server take them as written, connect_server in camelCase), the
// server's own login, and the names of the local machine. Loads without a window.
//
// The one mapper, connectionFields, is told how an absent optional value reads:
//   storedValue  a record as the catalogue returned it: only a missing field becomes null, so a
//                stored empty text (a password "") is passed on as the value it is;
//   blankIsNull  values typed into the server editor: an empty field means "none" and is null.

export const storedValue = (v) => (v === undefined ? null : v);
export const blankIsNull = (v) => (v === undefined || v === null || v === '' ? null : v);

// host, port, login and jump host of a server-like record, keys as the catalogue writes them.
export function connectionFields(record, absent = storedValue) {
  return {
    host: record.host,
    port: record.port,
    user: record.user,
    auth_type: record.auth_type,
    password: absent(record.password),
    key_path: absent(record.key_path),
    tunnel_enabled: !!record.tunnel_enabled,
    tunnel_host: absent(record.tunnel_host),
    tunnel_port: absent(record.tunnel_port),
    tunnel_user: absent(record.tunnel_user),
    tunnel_auth_type: absent(record.tunnel_auth_type),
    tunnel_password: absent(record.tunnel_password),
    tunnel_key_path: absent(record.tunnel_key_path),
  };
}

// The `server` argument of db_add_server and db_update_server.
export function serverInput(record, absent = storedValue) {
  return {
    id: record.id ?? null,
    name: record.name,
    group_id: record.group_id ?? null,
    ...connectionFields(record, absent),
  };
}

const camel = (key) => key.replace(/_([a-z])/g, (_, c) => c.toUpperCase());

// The connection part of connect_server's arguments: the server's host, port and jump host
// with the chosen login's user, kind, password and key.
export function connectArgs(server, login, absent = storedValue) {
  const fields = connectionFields(
    {
      ...server,
      user: login.user,
      auth_type: login.auth_type,
      password: login.password,
      key_path: login.key_path,
    },
    absent,
  );
  return Object.fromEntries(Object.entries(fields).map(([k, v]) => [camel(k), v]));
}

// The server's own login, in the shape of an extra login with no label.
export function ownLogin(server) {
  return {
    label: null,
    user: server.user,
    auth_type: server.auth_type,
    password: server.password ?? null,
    key_path: server.key_path ?? null,
  };
}

export const isLocalHost = (host) => host === '127.0.0.1' || host === 'localhost';
