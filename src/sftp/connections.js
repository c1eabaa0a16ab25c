// Who owns the core's SFTP connection of each server. The core keeps one connection per server
// id, and a later sftp_connect replaces the earlier one, so the page runs the connects and
// disconnects of one server strictly one after another (a chain per server) and remembers the
// owner (an SFTP tab entry or a temporary upload) of the connection the core holds. That way a
// tab closed while its connect is still open disconnects once it has opened, a reopen with
// another login never ends up on the old one, and one owner never closes another's connection.
// The "sftp-disconnected" events the page caused itself are counted, so only an end that came
// from elsewhere is reported. The bridge's invoke is handed in; nothing here touches the page.

export function createConnections(invoke) {
  const chains = new Map(); // server id -> tail of its chain
  const owners = new Map(); // server id -> owner of the connection the core holds
  const caused = new Map(); // server id -> "sftp-disconnected" events still to come from us

  const expectEnd = (id) => caused.set(id, (caused.get(id) || 0) + 1);

  // Runs `step` after every earlier step of the server; its result or error is the caller's.
  function serialize(id, step) {
    const run = (chains.get(id) || Promise.resolve()).then(() => step());
    chains.set(
      id,
      run.catch(() => {}),
    );
    return run;
  }

  // Inside a step: opens the connection for `owner`; an owner closed meanwhile sends nothing.
  async function connectNow(id, args, owner) {
    if (owner.closed) throw '닫힌 연결입니다.';
    const replaced = owners.has(id);
    if (replaced) expectEnd(id);
    try {
      await invoke('sftp_connect', args);
    } catch (err) {
      if (replaced) caused.set(id, caused.get(id) - 1); // a failed connect replaces nothing
      throw err;
    }
    owners.set(id, owner);
  }

  // Inside a step: closes the connection when it is still `owner`'s.
  function disconnectNow(id, owner) {
    if (owners.get(id) !== owner) return;
    owners.delete(id);
    expectEnd(id);
    invoke('sftp_disconnect', { id }).catch(() => {});
  }

  return {
    serialize,
    connectNow,
    disconnectNow,
    connect: (id, args, owner) => serialize(id, () => connectNow(id, args, owner)),
    // Marks the owner closed and, after any pending connect of it, closes its connection.
    release(id, owner) {
      owner.closed = true;
      return serialize(id, () => disconnectNow(id, owner));
    },
    isOpenFor: (id, owner) => owners.get(id) === owner,
    // "sftp-disconnected" for `id`: null when the page caused it, else the owner whose
    // connection ended on its own (undefined when none is known).
    ended(id) {
      const n = caused.get(id) || 0;
      if (n > 0) {
        caused.set(id, n - 1);
        return null;
      }
      const owner = owners.get(id);
      owners.delete(id);
      return owner;
    },
  };
}
