// Server tree, server editor, connection dialog and login picker in the real window with the
// real core: servers added through the editor land in their group and survive a restart, the
// editor's save clears what the chosen login does not use, a failed extra-login save loses
// nothing, catalogue texts stay text, drags regroup, and a server on a private sshd opens with
// its stored password answered.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { sleep, assert, ROOT } = require('./harness.js');
const {
  page,
  db,
  byId,
  visible,
  typeInto,
  rightClick,
  acceptAlert,
  treeItem,
  groupHeader,
  TREE_ITEMS,
  USER_PICKER_ITEMS,
  CONFIRM_OK,
  CONFIRM_CANCEL,
  serverRecord,
} = require('./ui.js');

// ---- the private sshd, started before the program so its ssh wrapper can lead PATH ----------

const sshd = (() => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-e2e-sshd-'));
  try {
    const out = execFileSync(path.join(ROOT, 'tests', 'fixtures', 'sshd', 'start-sshd'), [dir], { encoding: 'utf8', timeout: 60000 });
    const info = Object.fromEntries(
      out
        .trim()
        .split('\n')
        .map((l) => l.split(/=(.*)/s).slice(0, 2)),
    );
    process.on('exit', () => {
      try {
        process.kill(Number(info.PID));
      } catch (_) {
        /* already gone */
      }
      fs.rmSync(dir, { recursive: true, force: true });
    });
    return { ...info, dir };
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    return { error: String(e.message || e) };
  }
})();

const options = sshd.error ? {} : { env: { PATH: `${sshd.SSH_WRAPPER_DIR}:${process.env.PATH}` } };

// ---- page helpers -----------------------------------------------------------------------------

const reload = (app) => page(app, `await (await mod('catalogue/data.js')).reloadCatalogue();`);

// Fills the editor, which must be open. Fields left out keep what the editor shows.
async function fillEditor(app, f) {
  if (f.auth) {
    const block = f.auth === 'key' ? 'group-key' : 'group-password';
    await app.waitFor(
      async () => {
        if (await visible(app, block)) return true;
        await app.driver.findElement(By.css(`input[name="auth_type"][value="${f.auth}"]`)).click();
        return visible(app, block);
      },
      { what: `the ${f.auth} login fields` },
    );
  }
  for (const [id, key] of [
    ['field-name', 'name'],
    ['field-host', 'host'],
    ['field-port', 'port'],
    ['field-user', 'user'],
    ['field-password', 'password'],
    ['field-key-path', 'keyPath'],
  ]) {
    if (f[key] !== undefined) await typeInto(app, id, f[key]);
  }
  if (f.group !== undefined) {
    await app.driver.findElement(By.css(`#field-group option[value="${f.group ?? ''}"]`)).click();
  }
  if (f.tunnel !== undefined) {
    const box = await byId(app, 'field-tunnel-enabled');
    if ((await box.isSelected()) !== !!f.tunnel) await box.click();
    if (f.tunnel) {
      await typeInto(app, 'field-tunnel-host', f.tunnel.host);
      await typeInto(app, 'field-tunnel-port', f.tunnel.port ?? '');
      await typeInto(app, 'field-tunnel-user', f.tunnel.user);
    }
  }
}

async function addExtraLogin(app, label, user, password) {
  await byId(app, 'btn-add-extra-user').click();
  await typeInto(app, 'euf-label', label);
  await typeInto(app, 'euf-user', user);
  await typeInto(app, 'euf-password', password);
  await byId(app, 'btn-euf-save').click();
}

async function save(app) {
  await byId(app, 'btn-modal-save').click();
}

const waitClosed = (app, id) => app.waitFor(() => visible(app, id), { until: (shown) => !shown, what: `${id} to close (shown)` });

async function serverByName(app, name) {
  return (await db(app, 'db_get_servers')).find((s) => s.name === name);
}

// The group id of the tree block that holds the server row of this name, or undefined.
function treeGroupOf(app, name) {
  return app.run(
    `
    for (const row of document.querySelectorAll('${TREE_ITEMS}')) {
      if (row.querySelector('.tree-item-name').textContent !== arguments[0]) continue;
      const header = row.closest('.tree-group').querySelector(':scope > .tree-group-header');
      return header.dataset.groupId;
    }
    return undefined;`,
    name,
  );
}

// Expands a tree group (data-group-id text, "null" for the bucket) unless it is open already.
async function expand(app, groupIdAttr) {
  const collapsed = await app.run(`return document.querySelector('${groupHeader(groupIdAttr)}')
    .parentElement.classList.contains('collapsed');`);
  if (collapsed) await app.driver.findElement(By.css(groupHeader(groupIdAttr))).click();
}

async function waitForTree(app, name) {
  return app.waitFor(() => treeGroupOf(app, name).then((group) => group ?? null), {
    until: (group) => group !== null,
    what: `${name} in the tree (its group)`,
  });
}

// Closes whatever an earlier test left open, so one failure does not block the next test.
const tidy = (app) =>
  page(
    app,
    `
  const editor = await mod('catalogue/editor.js');
  editor.closeServerModal(); editor.closeConnDialog(); editor.hideUserPicker();
  for (const o of document.querySelectorAll('.confirm-overlay')) o.remove();`,
  );

// ---- tests ------------------------------------------------------------------------------------

const tests = {
  'a server added through the editor lands in its group, stores what its login uses, and survives a restart': async (app) => {
    // A new group from the editor's "+", answered in the page's own prompt.
    await byId(app, 'btn-add-server').click();
    await app.waitFor(() => visible(app, 'modal-overlay'), { what: 'the editor' });
    assert.equal(await byId(app, 'modal-title').getText(), '서버 추가');
    await byId(app, 'btn-new-group').click();
    const prompt = await app.waitFor(
      async () => {
        const els = await app.driver.findElements(By.css('.confirm-overlay.visible .prompt-input'));
        return els[0];
      },
      { what: 'the group prompt' },
    );
    await sleep(100);
    await prompt.sendKeys('Prod');
    await app.driver.findElement(By.css(CONFIRM_OK)).click();
    const prod = await app
      .waitFor(() => db(app, 'db_get_groups'), {
        until: (groups) => groups.some((g) => g.name === 'Prod'),
        what: 'group Prod (the groups stored)',
      })
      .then((groups) => groups.find((g) => g.name === 'Prod'));
    await app.waitFor(() => app.run('return document.getElementById("field-group").value;'), {
      until: (value) => value === String(prod.id),
      what: 'the new group selected',
    });

    // Required fields are checked with the system alert before anything is sent.
    await save(app);
    assert.equal(await acceptAlert(app), '이름, 호스트, 사용자명은 필수입니다.');
    await fillEditor(app, {
      name: '  web-01 ',
      host: ' 10.0.0.5 ',
      port: '',
      user: 'ubuntu',
      password: ' pw with blanks ',
      tunnel: { host: ' ', user: 'jump' },
    });
    await save(app);
    assert.equal(await acceptAlert(app), 'SSH 터널링을 사용하려면 터널 호스트와 사용자명이 필요합니다.');
    await fillEditor(app, { tunnel: { host: ' bastion.test ', port: '0', user: ' jump ' } });
    await addExtraLogin(app, 'admin', 'root', 'rootpw');
    await save(app);
    await waitClosed(app, 'modal-overlay');
    assert.equal((await waitForTree(app, 'web-01')) && (await treeGroupOf(app, 'web-01')), String(prod.id));

    const stored = await serverByName(app, 'web-01');
    assert.deepEqual(
      [
        stored.host,
        stored.port,
        stored.user,
        stored.password,
        stored.key_path,
        stored.group_id,
        stored.tunnel_enabled,
        stored.tunnel_host,
        stored.tunnel_port,
        stored.tunnel_user,
        stored.tunnel_auth_type,
      ],
      ['10.0.0.5', 22, 'ubuntu', ' pw with blanks ', null, prod.id, true, 'bastion.test', 22, 'jump', 'password'],
    );
    const logins = (await db(app, 'db_get_all_server_users')).filter((u) => u.server_id === stored.id);
    assert.deepEqual(
      logins.map((u) => [u.label, u.user, u.password]),
      [['admin', 'root', 'rootpw']],
    );

    // Edit: key login and no jump host clear the password and every jump-host value.
    await page(app, `(await mod('catalogue/editor.js')).openServerModal(args[0]);`, stored);
    assert.equal(await byId(app, 'modal-title').getText(), '서버 편집');
    await fillEditor(app, { auth: 'key', keyPath: ' ~/.ssh/id_test ', tunnel: false });
    await save(app);
    await waitClosed(app, 'modal-overlay');
    const edited = await serverByName(app, 'web-01');
    assert.deepEqual(
      [
        edited.id,
        edited.auth_type,
        edited.password,
        edited.key_path,
        edited.tunnel_enabled,
        edited.tunnel_host,
        edited.tunnel_port,
        edited.tunnel_user,
        edited.tunnel_auth_type,
        edited.tunnel_password,
      ],
      [stored.id, 'key', null, '~/.ssh/id_test', false, null, null, null, null, null],
    );
    const kept = (await db(app, 'db_get_all_server_users')).filter((u) => u.server_id === stored.id);
    assert.deepEqual(
      kept.map((u) => u.label),
      ['admin'],
      'untouched extra logins are saved again',
    );

    // Expand the group so the restart shows the collapse state kept too.
    await expand(app, String(prod.id));
    await app.restart();
    await waitForTree(app, 'web-01');
    assert.equal(await treeGroupOf(app, 'web-01'), String(prod.id));
    assert.equal(
      await app.run(`return document.querySelector('${groupHeader(prod.id)}')
      .parentElement.classList.contains('collapsed');`),
      false,
    );
    assert.equal(
      await app.run(`return document.querySelector('${groupHeader(1)}')
      .parentElement.classList.contains('collapsed');`),
      true,
      'a group never toggled starts collapsed',
    );
  },

  'a dialog focuses its first field once shown, unless the user has already focused another': async (app) => {
    // The first focus waits for the dialog's layout; on a loaded machine that wait outlasted a
    // click into another field, and what was typed there went into the first field instead.
    const cases = [
      ['the server editor', "(await mod('catalogue/editor.js')).openServerModal(null);", 'field-name', 'field-host'],
      [
        'the service editor',
        `const { state } = await mod('base/state.js');
         const services = await mod('catalogue/services-editor.js');
         services.setServicesTarget(state.servers[0]);
         services.openServiceEditModal();`,
        'svc-field-name',
        'svc-field-url',
      ],
    ];
    for (const [what, open, first, other] of cases) {
      for (const focusOther of [false, true]) {
        const focused = await page(
          app,
          `${open}
          if (args[1]) document.getElementById(args[0]).focus();
          await new Promise((resolve) => setTimeout(resolve, 300));
          const id = document.activeElement && document.activeElement.id;
          (await mod('catalogue/editor.js')).closeServerModal();
          (await mod('catalogue/services-editor.js')).closeServiceEditModal();
          return id;`,
          other,
          focusOther,
        );
        assert.equal(focused, focusOther ? other : first, `${what}, ${focusOther ? 'another field focused' : 'left alone'}`);
      }
    }
  },

  'an extra-login save that fails part-way puts the stored logins back and says so': async (app) => {
    const server = await db(app, 'db_add_server', { server: serverRecord({ name: 'keeper', host: '10.0.0.9', user: 'u' }) });
    for (const label of ['ops', 'deploy']) {
      await db(app, 'db_add_server_user', {
        user: { id: null, server_id: server.id, label, user: label, auth_type: 'password', password: `${label}-pw`, key_path: null },
      });
    }
    await reload(app);
    const record = await serverByName(app, 'keeper');
    await page(app, `(await mod('catalogue/editor.js')).openServerModal(args[0]);`, record);
    // The second entry is one the core refuses (a user that is no text), after a good first one.
    await page(
      app,
      `const { catalogueState } = await mod('catalogue/catalogue-state.js');
      catalogueState.pendingExtraUsers.splice(0, catalogueState.pendingExtraUsers.length,
        { label: 'new', user: 'new', auth_type: 'password', password: null, key_path: null },
        { label: 'bad', user: 42, auth_type: 'password', password: null, key_path: null });`,
    );
    await save(app);
    const text = await acceptAlert(app);
    assert.match(text, /^추가 사용자 저장 실패: /);
    assert.ok(await visible(app, 'modal-overlay'), 'the editor stays open');
    const logins = (await db(app, 'db_get_all_server_users')).filter((u) => u.server_id === server.id);
    assert.deepEqual(logins.map((u) => [u.label, u.password]).sort(), [
      ['deploy', 'deploy-pw'],
      ['ops', 'ops-pw'],
    ]);
    // A second press after the failure updates the same server (no duplicate).
    await page(app, `const { catalogueState } = await mod('catalogue/catalogue-state.js'); catalogueState.pendingExtraUsers.pop();`);
    await save(app);
    await waitClosed(app, 'modal-overlay');
    const after = (await db(app, 'db_get_servers')).filter((s) => s.name === 'keeper');
    assert.equal(after.length, 1);
    const saved = (await db(app, 'db_get_all_server_users')).filter((u) => u.server_id === server.id);
    assert.deepEqual(
      saved.map((u) => u.label),
      ['new'],
    );
  },

  'catalogue texts stay text in the tree, the connection dialog, the picker and the confirmation': async (app) => {
    const name = '<img src=x onerror="window.__pwned=1">&amp; "q"';
    const server = await db(app, 'db_add_server', { server: serverRecord({ name, host: 'localhost', user: '<b>u</b>' }) });
    await db(app, 'db_add_server_user', {
      user: { id: null, server_id: server.id, label: '<i>ops</i>', user: 'ops', auth_type: 'key', password: null, key_path: '/k' },
    });
    await reload(app);
    await waitForTree(app, name);
    await expand(app, 'null');
    await app.driver.findElement(By.css(treeItem(server.id))).click();
    await app.waitFor(() => visible(app, 'conn-overlay'), { what: 'the connection dialog' });
    const conn = await app.run(`return ['conn-title', 'conn-icon', 'cinfo-user', 'cinfo-auth']
      .map((id) => document.getElementById(id).textContent)
      .concat([document.getElementById('cinfo-group-row').getClientRects().length === 0]);`);
    assert.deepEqual(conn, [name, '💻', '<b>u</b>', '비밀번호', true]);
    assert.deepEqual(
      await app.run(`return ['btn-conn-edit', 'btn-conn-services', 'btn-conn-sftp', 'btn-conn-connect']
      .map((id) => document.getElementById(id).textContent);`),
      ['✎', '🔌 서비스', '⇄ SFTP', '⌨ 터미널'],
    );
    await byId(app, 'conn-close').click();

    // The picker: the server's own login first, then the extra login.
    const picked = await page(
      app,
      `
      const editor = await mod('catalogue/editor.js');
      const { state } = await mod('base/state.js');
      const server = state.servers.find((s) => s.id === args[0]);
      let chosen = 'none';
      editor.showUserPicker(server, (c) => { chosen = c; });
      const title = document.getElementById('user-picker-title').textContent;
      const items = [...document.querySelectorAll('${USER_PICKER_ITEMS}')]
        .map((b) => [...b.children].map((c) => c.textContent + (c.classList.contains('key') ? '/key' : '')));
      document.querySelector('${USER_PICKER_ITEMS}').click();
      const hidden = document.getElementById('user-picker-overlay').classList.contains('hidden');
      return { title, items, chosen, hidden };`,
      server.id,
    );
    assert.deepEqual(picked, {
      title: `${name} — 사용자 선택`,
      items: [
        ['기본', '<b>u</b>', '비밀번호'],
        ['<i>ops</i>', 'ops', 'SSH 키/key'],
      ],
      chosen: { label: null, user: '<b>u</b>', auth_type: 'password', password: null, key_path: null },
      hidden: true,
    });

    // The delete confirmation shows the quoted name as typed; cancelling keeps the server.
    await rightClick(app, treeItem(server.id));
    await byId(app, 'ctx-delete').click();
    const msg = await app.waitFor(
      async () => {
        const els = await app.driver.findElements(By.css('.confirm-overlay.visible .confirm-msg'));
        return els.length ? els[0].getText() : null;
      },
      { what: 'the confirmation' },
    );
    assert.equal(msg, `"${name}" 서버를 삭제하시겠습니까?`);
    await app.driver.findElement(By.css(CONFIRM_CANCEL)).click();
    assert.ok(await serverByName(app, name));
    assert.equal(
      await app.run('return window.__pwned === undefined && !document.querySelector("#server-tree img, .modal img[src=x]");'),
      true,
    );
    await db(app, 'db_delete_server', { id: server.id });
    await reload(app);
  },

  'dragging a server onto a group header regroups it; dragging a group onto the bucket makes it top-level': async (app) => {
    const outer = await db(app, 'db_add_group', { name: 'Outer', parentId: null });
    const inner = await db(app, 'db_add_group', { name: 'Inner', parentId: outer.id });
    const server = await db(app, 'db_add_server', {
      server: serverRecord({ name: 'mover', host: '10.1.1.1', port: 2222, user: 'm', password: 'secret' }),
    });
    await reload(app);
    await expand(app, 'null');
    await expand(app, String(outer.id));

    const drag = async (fromCss, toCss) => {
      const from = await app.driver.findElement(By.css(fromCss));
      const to = await app.driver.findElement(By.css(toCss));
      await app.driver
        .actions()
        .move({ origin: from })
        .press()
        .move({ origin: from, x: 8, y: 8 })
        .move({ origin: to, duration: 200 })
        .move({ origin: to, x: 2, y: 1 })
        .release()
        .perform();
    };
    await drag(treeItem(server.id), groupHeader(inner.id));
    await app.waitFor(async () => (await serverByName(app, 'mover')).group_id, {
      until: (group) => group === inner.id,
      what: 'the regroup (its group)',
    });
    const moved = await serverByName(app, 'mover');
    assert.deepEqual([moved.port, moved.password], [2222, 'secret'], 'the move keeps the other fields');
    assert.equal(
      await app.run(
        'return document.getElementById("conn-overlay").classList.contains("hidden") && !document.querySelector(".server-drag-ghost.dragging, .tree-item.dragging");',
      ),
      true,
      'a drag opens no dialog',
    );

    // Dropping the outer group on its own child is refused by the page: it sends no move (the
    // core would refuse one too, so only the page's requests show this). On the bucket it works;
    // that drop's request comes after anything the first one sent.
    await app.recordRequests();
    await drag(groupHeader(outer.id), groupHeader(inner.id));
    await drag(groupHeader(inner.id), groupHeader(null));
    await app.waitFor(async () => (await db(app, 'db_get_groups')).find((g) => g.id === inner.id).parent_id, {
      until: (parent) => parent === null,
      what: 'the re-parent',
    });
    const moves = (await app.requests()).filter((r) => r.name === 'db_move_group').map((r) => r.args);
    assert.deepEqual(moves, [{ id: inner.id, parentId: null }], 'the page sent only the allowed move');
    assert.equal((await db(app, 'db_get_groups')).find((g) => g.id === outer.id).parent_id, null);
    await app.waitFor(() => app.run('return document.querySelectorAll(".server-drag-ghost").length;'), {
      until: (ghosts) => ghosts === 0,
      what: 'the drag ghost removed',
    });
    // A plain click after the drags still works.
    await expand(app, String(inner.id));
    await app.driver.findElement(By.css(treeItem(server.id))).click();
    await app.waitFor(() => visible(app, 'conn-overlay'), { what: 'the connection dialog after a drag' });
    await byId(app, 'conn-close').click();
  },

  'a server on the test sshd opens from the connection dialog with its stored password answered': async (app) => {
    if (sshd.error) throw new Error(`the test sshd could not start: ${sshd.error}`);
    // "127.1" is the loopback address in a form the program does not take for the local machine.
    await byId(app, 'btn-add-server').click();
    await app.waitFor(() => visible(app, 'modal-overlay'), { what: 'the editor' });
    await fillEditor(app, { name: 'sshd-test', host: '127.1', port: sshd.PORT, user: sshd.USER, password: sshd.PASSWORD, group: null });
    await save(app);
    await waitClosed(app, 'modal-overlay');
    await waitForTree(app, 'sshd-test');
    const server = await serverByName(app, 'sshd-test');
    await expand(app, 'null');
    await app.driver.findElement(By.css(treeItem(server.id))).click();
    await app.waitFor(() => visible(app, 'conn-overlay'), { what: 'the connection dialog' });
    await byId(app, 'btn-conn-connect').click();

    const screen = () =>
      page(
        app,
        `
      const { terminalTabs } = await mod('terminal/tab-state.js');
      const tab = [...terminalTabs.values()].find((t) => t.server.id === args[0]);
      if (!tab) return '';
      const buf = tab.term.buffer.active;
      const lines = [];
      for (let i = 0; i < buf.length; i++) lines.push(buf.getLine(i).translateToString(true));
      return lines.join('\\n');`,
        server.id,
      );
    const typeLine = (text) =>
      app.driver.findElement(By.css('.xterm-instance.active .xterm-helper-textarea')).then((t) => t.sendKeys(text));
    await app.waitFor(screen, { until: (s) => /[$#] $/m.test(s), what: 'a remote prompt (the screen)' });
    await typeLine('id -un; echo "sum=$((6*7))"\n');
    const out = await app.waitFor(screen, { until: (s) => /^sum=42$/m.test(s), what: 'the command output (the screen)' });
    assert.match(out, new RegExp(`^${sshd.USER}$`, 'm'));
    assert.equal((out.match(/password: /g) || []).length, 1, 'one password prompt, answered once');
    assert.doesNotMatch(out, /Permission denied/);
    assert.equal(await app.run(`return document.querySelector('${treeItem(server.id)}').classList.contains('connected');`), true);
    await app.screenshot('editor-sshd-terminal');
  },
};

for (const [name, fn] of Object.entries(tests))
  tests[name] = async (app) => {
    await tidy(app);
    await fn(app);
  };

module.exports = { tests, options };
