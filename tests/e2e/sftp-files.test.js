// Working with files in an SFTP tab, in the real window against a private sshd whose test user
// is not root: new folder, rename and delete (one and several), folder trees up and down with
// progress and status lines, the upload button's open dialog, the overwrite question, rows
// dragged between the panes, box and range selection, the row menus, and the names and paths a
// plan must refuse.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { By, Key, Origin } = require('selenium-webdriver');
const { assert, HANG_STOP } = require('./harness');
const { xdotool } = require('./desktop-drag');
const { sftpTab, sftpList, sftpAction } = require('./ui');
const {
  setUpServer,
  makeRemote,
  makeLocal,
  readTree,
  programOptions,
  page,
  roleText,
  waitStatus,
  rowNames,
  navigate,
  statusHistory,
  framesPainted,
  resetStatuses,
  waitSeen,
  answerConfirm,
  rowElement,
} = require('./sftp-fixture');

let id;
let W; // the remote work folder
let L; // the local work folder, in the program's home

async function setUp(app) {
  ({ id, remote: W, local: L } = await setUpServer(app, { folder: 'files', fields: { name: 'sftp-files' }, tab: true }));
}

// Fresh remote and local folders for one test, listed in both panes.
async function fresh(app, name, remoteTree, localTree) {
  const r = path.join(W, name);
  const l = path.join(L, name);
  makeRemote(r, remoteTree);
  makeLocal(l, localTree);
  await navigate(app, id, 'remote', r);
  await navigate(app, id, 'local', l);
  await resetStatuses(app, id);
  return { r, l };
}

const selected = (app, pane) =>
  app.run(
    `return [...document.querySelectorAll('${sftpList(id, pane)} .sftp-file-row.selected .sftp-file-label')].map((l) => l.textContent);`,
  );
const bulkButton = (app, pane, cls) => app.run(`document.querySelector('${sftpTab(id)} [data-role="${pane}-bulk"] .${cls}').click();`);
const openRowMenu = (app, pane, name) =>
  app.run(
    `
  const row = [...document.querySelectorAll('${sftpList(id, pane)} .sftp-file-row')]
    .find((r) => r.querySelector('.sftp-file-label').textContent === arguments[0]);
  const r = row.getBoundingClientRect();
  row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5 }));
  return [...document.querySelectorAll('.sftp-ctx-menu > div')].map((d) => d.classList.contains('context-separator') ? '—' : d.textContent);`,
    name,
  );
const clickMenu = (app, label) =>
  app.run(
    `
  [...document.querySelectorAll('.sftp-ctx-menu .context-item')].find((i) => i.textContent.endsWith(arguments[0])).click();`,
    label,
  );
const history = async (app, pane) => (await statusHistory(app, id))[pane];

async function dialog(app, prefix, text, submit = 'enter') {
  await app.waitFor(() => app.run(`return !document.getElementById('${prefix}-modal').classList.contains('hidden');`), {
    what: `${prefix} dialog`,
  });
  const input = await app.driver.findElement(By.id(`${prefix}-input`));
  await input.clear();
  await input.sendKeys(text);
  if (submit === 'enter') await input.sendKeys(Key.ENTER);
  else await app.run(`document.getElementById('${prefix}-${submit}').click();`);
}

// Pointer moves inside the window: press at `from`, then each point, then release. WebDriver's
// pointer carries no modifier keys here, so a gesture with Ctrl held goes through the real X
// pointer and keyboard (the window sits at 0,0, so page and screen points are the same).
async function pointer(app, from, points, { ctrl = false } = {}) {
  if (ctrl) {
    await app.run(`window.__lastMove = null;
      if (!window.__moveWatch) {
        window.__moveWatch = true;
        document.addEventListener('mousemove', (e) => { window.__lastMove = [e.clientX, e.clientY]; }, true);
      }`);
    // A busy page merges motions that queue up, so each move waits until the page has seen it.
    const at = async (p) => {
      const [x, y] = [Math.round(p.x), Math.round(p.y)];
      const now = execFileSync('xdotool', ['getmouselocation'], { encoding: 'utf8', timeout: 60000 });
      if (now.startsWith(`x:${x} y:${y} `)) return; // no move, no event
      xdotool('mousemove', x, y);
      await app.waitFor(() => app.run('return window.__lastMove || null;'), {
        until: (m) => !!m && m[0] === x && m[1] === y,
        what: `the pointer at ${x},${y} (its last move)`,
      });
    };
    xdotool('keydown', 'ctrl');
    try {
      await at(from);
      xdotool('mousedown', 1);
      for (const p of points) await at(p);
      xdotool('mouseup', 1);
    } finally {
      xdotool('keyup', 'ctrl');
    }
    await app.invoke('app_build_version'); // the events above have reached the page
    return;
  }
  let a = app.driver.actions({ async: true });
  a = a.move({ origin: Origin.VIEWPORT, x: Math.round(from.x), y: Math.round(from.y) }).press();
  for (const p of points) a = a.move({ origin: Origin.VIEWPORT, x: Math.round(p.x), y: Math.round(p.y), duration: 30 });
  await a.release().perform();
}
const centre = async (el) => {
  const r = await el.getRect();
  return { x: r.x + Math.min(60, r.width / 2), y: r.y + r.height / 2 };
};

module.exports = {
  options: programOptions(),
  tests: {
    'new folder, rename and delete: one and several, folders with all they hold': async (app) => {
      await setUp(app);
      const { r } = await fresh(app, 'ops', { 'a.txt': 'a', 'b.txt': 'b', keep: {}, gone: { inner: { 'x.txt': 'x' } } }, {});
      // The dialog opened twice: its handlers are bound once, so one folder is made once.
      await app.run(`document.querySelector('${sftpAction(id, 'mkdir')}').click();`);
      assert.equal(await app.run("return document.getElementById('mkdir-input').value;"), '새폴더');
      await dialog(app, 'mkdir', 'ignored', 'cancel');
      await app.run(`document.querySelector('${sftpAction(id, 'mkdir')}').click();`);
      await dialog(app, 'mkdir', '  tmp  ');
      await app.waitFor(() => fs.existsSync(path.join(r, 'tmp')), { what: 'the new folder' });
      await waitStatus(app, id, 'remote', /\(5개 항목\)$/);
      assert.ok(!(await history(app, 'remote')).some((t) => t.startsWith('폴더 생성 실패')), 'made once');
      // An empty name keeps the dialog open.
      await app.run(`document.querySelector('${sftpAction(id, 'mkdir')}').click();`);
      await dialog(app, 'mkdir', '   ', 'ok');
      assert.equal(await app.run("return document.getElementById('mkdir-modal').classList.contains('hidden');"), false);
      await dialog(app, 'mkdir', 'x', 'cancel');

      assert.deepEqual(await openRowMenu(app, 'remote', 'b.txt'), ['⌘경로 복사', '—', '✎이름 변경', '—', '↓다운로드', '—', '✕삭제']);
      await clickMenu(app, '이름 변경');
      assert.equal(await app.run("return document.getElementById('rename-input').value;"), 'b.txt');
      await dialog(app, 'rename', 'c.txt');
      await app.waitFor(() => rowNames(app, id, 'remote'), { until: (names) => names.includes('c.txt'), what: 'the rename listed' });
      assert.equal(fs.existsSync(path.join(r, 'c.txt')), true);
      assert.equal(fs.existsSync(path.join(r, 'b.txt')), false);

      assert.deepEqual(await openRowMenu(app, 'remote', 'gone'), [
        '⌘경로 복사',
        '—',
        '✎이름 변경',
        '—',
        '⌨터미널 접속',
        '—',
        '↓다운로드',
        '—',
        '✕삭제',
      ]);
      await clickMenu(app, '삭제');
      assert.deepEqual(await answerConfirm(app, true), {
        text: '[원격] "gone"을(를) 삭제하시겠습니까?\n폴더 내 모든 파일이 삭제됩니다.',
        ok: '삭제',
      });
      await app.waitFor(() => !fs.existsSync(path.join(r, 'gone')), { what: 'the folder deleted' });

      // Several: one question for the selection, whichever of its rows asks.
      await waitStatus(app, id, 'remote', /\(4개 항목\)$/);
      for (const name of ['a.txt', 'c.txt', 'keep']) await (await rowElement(app, id, 'remote', name)).click();
      assert.equal(await roleText(app, id, 'remote-bulk'), '3개 선택 (파일 2, 폴더 1)↓ 다운로드 (3개)✕ 삭제 (3개)선택 해제');
      await openRowMenu(app, 'remote', 'a.txt');
      await clickMenu(app, '삭제');
      const q = await answerConfirm(app, true);
      assert.equal(q.text, '[원격] 선택한 3개 항목을 삭제하시겠습니까?\n선택한 폴더 내 모든 파일이 삭제됩니다.\n(a.txt, c.txt, keep)');
      await app.waitFor(() => fs.readdirSync(r), {
        until: (names) => names.join() === 'tmp',
        what: 'the three deleted (the folder holds)',
      });
      await waitStatus(app, id, 'remote', /\(1개 항목\)$/);
      assert.equal(await roleText(app, id, 'remote-bulk'), '');
    },

    'a tree of 2,000 files up and down: whole, in order, its status lines once a frame, the download notice': async (app) => {
      await setUp(app);
      const { r, l } = await fresh(app, 'trees', {}, {});
      const tree = path.join(l, 'tree');
      makeBigTree(tree);
      await navigate(app, id, 'local', l);
      await resetStatuses(app, id);
      const plan = planOf(tree);
      const total = plan.dirs.length + plan.files.length;
      await (await rowElement(app, id, 'local', 'tree')).click();
      assert.equal(await roleText(app, id, 'local-bulk'), '1개 선택 (파일 0, 폴더 1)→ 원격 업로드 (1개)✕ 삭제 (1개)선택 해제');
      let frames = await framesPainted(app);
      await bulkButton(app, 'local', 'sftp-bulk-transfer');
      assert.equal(await waitSeen(app, id, 'remote', /업로드 (완료|실패)/, 180000), `${total}개 항목 업로드 완료`);
      frames = (await framesPainted(app)) - frames;
      assert.deepEqual(treeDiff(tree, path.join(r, 'tree')), [], 'the remote tree is the local one, without its dot names');
      let seen = await statusHistory(app, id);
      expectInOrder(seen.remote, [
        '업로드 준비 중...',
        ...plan.dirs.map((n) => `폴더 생성 중: ${n}`),
        ...plan.files.map((n, i) => `업로드 중... (${i + 1}/${plan.files.length})  ${n}`),
        `${total}개 항목 업로드 완료`,
      ]);
      assert.equal(seen.remote.filter((t) => t === `${total}개 항목 업로드 완료`).length, 1, 'the end is shown once');
      assert.ok(
        seen.remote.some((t) => /^업로드 중\.\.\. \(\d+\/\d+\) {2}big\.bin$/.test(t)),
        'a file that takes longer than several status gaps is shown',
      );
      // Written once a frame at most: far fewer changes than files.
      assert.ok(seen.remote.length <= frames + 2, `${seen.remote.length} status texts in ${frames} frames`);
      assert.ok(seen.progress.length <= frames + 2, `${seen.progress.length} progress changes in ${frames} frames`);
      assert.ok(seen.progress.includes('100%'));
      assert.deepEqual(await selected(app, 'local'), [], 'the upload cleared the selection');
      await waitStatus(app, id, 'remote', /\(1개 항목\)$/);

      // Down into the Downloads folder, with the notice and "폴더 열기".
      const downloads = path.join(app.home, 'Downloads');
      fs.mkdirSync(downloads, { recursive: true });
      await resetStatuses(app, id);
      await (await rowElement(app, id, 'remote', 'tree')).click();
      frames = await framesPainted(app);
      const notices = await app.run('return window.__sftpWatch.downloads.length;');
      await bulkButton(app, 'remote', 'sftp-bulk-transfer');
      assert.equal(await waitSeen(app, id, 'local', /다운로드 (완료|실패)/, 180000), `${total}개 항목 다운로드 완료`);
      frames = (await framesPainted(app)) - frames;
      // Shown once the download has ended, and gone 3 s later: read from what the page recorded.
      const shown = await app.waitFor(() => app.run('return window.__sftpWatch.downloads.slice(arguments[0]);', notices), {
        until: (texts) => texts.length > 0,
        what: 'the download notice (the notices shown since the download began)',
      });
      assert.deepEqual(shown, ['✓다운로드 완료tree폴더 열기✕']);
      assert.deepEqual(treeDiff(tree, path.join(downloads, 'tree')), [], 'the downloaded tree is the local one');
      seen = await statusHistory(app, id);
      expectInOrder(seen.local, [
        ...plan.dirs.map((n) => `폴더 생성 중: ${n}`),
        ...plan.files.map((n, i) => `다운로드 중... (${i + 1}/${plan.files.length})  ${n}`),
        `${total}개 항목 다운로드 완료`,
      ]);
      assert.equal(seen.local.filter((t) => t === `${total}개 항목 다운로드 완료`).length, 1);
      assert.equal(seen.remote.filter((t) => t === `${total}개 항목 다운로드 완료`).length, 1);
      assert.ok(seen.local.length <= frames + 2, `${seen.local.length} status texts in ${frames} frames`);
      // One file by a double click: "다운로드 완료: {name}".
      await navigate(app, id, 'remote', path.join(r, 'tree'));
      await app.driver
        .actions()
        .doubleClick(await rowElement(app, id, 'remote', 'top.txt'))
        .perform();
      assert.equal(await waitStatus(app, id, 'remote', /^다운로드 완료: /), '다운로드 완료: top.txt');
      assert.equal(fs.readFileSync(path.join(downloads, 'top.txt'), 'utf8'), 'top');
      assert.deepEqual(await selected(app, 'remote'), [], 'two clicks of a double click cancel out');
      // One file from the row menu, with the real pointer, into the local pane's folder: the
      // remote status ends as the double click's does.
      await navigate(app, id, 'remote', path.join(r, 'tree', 'p1', 'q2'));
      await resetStatuses(app, id);
      await app.driver
        .actions()
        .contextClick(await rowElement(app, id, 'remote', 'f07.txt'))
        .perform();
      await app.driver
        .findElement(By.xpath("//div[contains(@class,'sftp-ctx-menu')]//div[contains(@class,'context-item')][contains(., '다운로드')]"))
        .click();
      assert.equal(await waitSeen(app, id, 'local', /^다운로드 (완료|실패)/), '다운로드 완료: f07.txt');
      assert.equal(fs.readFileSync(path.join(l, 'f07.txt'), 'utf8'), 'p1/q2/f07.txt');
      assert.equal(await waitStatus(app, id, 'remote', /^다운로드 (완료|실패)/), '다운로드 완료: f07.txt');
      // A folder from the row menu.
      await navigate(app, id, 'remote', path.join(r, 'tree'));
      await openRowMenu(app, 'remote', 'p0');
      await clickMenu(app, '다운로드');
      await app.waitFor(() => fs.existsSync(path.join(l, 'p0', 'q4', 'f49.txt')), { what: 'the folder in the local pane' });
    },

    "the upload button: a file picked in the system's open dialog goes into the folder shown": async (app) => {
      await setUp(app);
      const { r, l } = await fresh(app, 'picked', {}, { 'p.txt': 'picked' });
      await app.run(`document.querySelector('${sftpAction(id, 'upload')}').click();`);
      const shown = () =>
        execFileSync('xdotool', ['search', '--onlyvisible', '--name', '업로드할 파일 선택'], { encoding: 'utf8', timeout: 60000 })
          .trim()
          .split('\n')[0];
      const openDialog = await app.waitFor(shown, { what: 'the open dialog' });
      try {
        // Typed into the dialog's location field, as a user would.
        xdotool('windowfocus', '--sync', openDialog);
        xdotool('key', 'ctrl+l');
        xdotool('type', path.join(l, 'p.txt'));
        // Return first closes the name completion's list when that is open, and the list opens
        // a moment after the typing, so a Return pressed before it can be taken by it: press
        // Return while the dialog is there, looking for a few seconds after each press whether
        // it has gone, for as long as it takes (a time-out stops only a hang).
        const gone = () => {
          try {
            return !shown();
          } catch (_) {
            return true;
          }
        };
        const end = Date.now() + HANG_STOP;
        while (!gone() && Date.now() < end) {
          try {
            xdotool('windowfocus', '--sync', openDialog);
          } catch (_) {
            break; // closed meanwhile
          }
          xdotool('key', 'Return');
          await app.waitFor(gone, { timeout: 3000, what: 'the dialog to close' }).catch(() => {});
        }
        assert.ok(gone(), `the open dialog still shows after Return pressed for ${HANG_STOP} ms`);
        assert.equal(await waitSeen(app, id, 'remote', /업로드 완료$/), '1개 항목 업로드 완료');
        assert.equal(fs.readFileSync(path.join(r, 'p.txt'), 'utf8'), 'picked');
      } finally {
        // A dialog left open would hold the keyboard and pointer for the tests that follow.
        try {
          xdotool('windowfocus', '--sync', shown());
          xdotool('key', 'Escape');
        } catch (_) {
          /* closed */
        }
      }
    },

    'the overwrite question: declined changes nothing, "진행" goes on': async (app) => {
      await setUp(app);
      const { r } = await fresh(
        app,
        'conflict',
        { same: { 'old.txt': 'old' }, 'f.txt': 'remote' },
        { same: { 'new.txt': 'new' }, 'f.txt': 'local' },
      );
      const status = await roleText(app, id, 'remote-status');
      await (await rowElement(app, id, 'local', 'same')).click();
      await (await rowElement(app, id, 'local', 'f.txt')).click();
      await bulkButton(app, 'local', 'sftp-bulk-transfer');
      assert.deepEqual(await answerConfirm(app, false), {
        text: '2개 항목이 이미 존재합니다 (same, f.txt). 모두 병합/덮어쓰시겠습니까?',
        ok: '진행',
      });
      assert.equal(await roleText(app, id, 'remote-status'), status);
      assert.equal(fs.readFileSync(path.join(r, 'f.txt'), 'utf8'), 'remote');
      await bulkButton(app, 'local', 'sftp-bulk-transfer');
      await answerConfirm(app, true);
      assert.equal(await waitSeen(app, id, 'remote', /업로드 완료$/), '3개 항목 업로드 완료');
      assert.deepEqual(readTree(r), { same: { 'old.txt': 'old', 'new.txt': 'new' }, 'f.txt': 'local' });
    },

    'the overwrite question of a 242-byte name, real pointer: the name breaks inside the box, Korean words stay whole': async (app) => {
      await setUp(app);
      // At this length a line of the question would otherwise end inside "존재합니다".
      const long = `${'n'.repeat(238)}.txt`;
      const { r } = await fresh(app, 'conflict-long', { [long]: 'remote' }, { [long]: 'local' });
      const centreOf = (css) =>
        app.run(
          `const e = document.querySelector(arguments[0]); const b = e.getBoundingClientRect();
          return [Math.round(b.left + Math.min(60, b.width / 2)), Math.round(b.top + b.height / 2)];`,
          css,
        );
      const click = ([x, y]) => {
        xdotool('mousemove', x, y);
        xdotool('click', 1);
      };
      click(await centreOf(`${sftpList(id, 'local')} .sftp-file-row`));
      await app.waitFor(() => selected(app, 'local'), { until: (rows) => rows.length === 1, what: 'the row to be selected' });
      click(await centreOf(`${sftpTab(id)} [data-role="local-bulk"] .sftp-bulk-transfer`));
      await app.waitFor(() => app.run(`return !!document.querySelector('.confirm-overlay.visible');`), { what: 'the question' });
      // Where each character of the message was laid out: every one inside the box, and the
      // characters of each Korean word on one line.
      const layout = await app.run(`
        const box = document.querySelector('.confirm-overlay .confirm-box').getBoundingClientRect();
        const msg = document.querySelector('.confirm-overlay .confirm-msg');
        const text = msg.firstChild;
        const range = document.createRange();
        const at = (i) => { range.setStart(text, i); range.setEnd(text, i + 1); return range.getBoundingClientRect(); };
        let right = 0;
        for (let i = 0; i < text.length; i++) right = Math.max(right, at(i).right);
        const words = [];
        let start = 0;
        for (const word of text.data.split(' ')) {
          if (/[\uac00-\ud7a3]/.test(word)) {
            const tops = new Set();
            for (let i = start; i < start + word.length; i++) tops.add(Math.round(at(i).top));
            words.push([word, tops.size, Math.round(at(start).top)]);
          }
          start += word.length + 1;
        }
        return { inside: right <= box.right && box.right <= innerWidth, words, text: text.data };`);
      assert.equal(layout.text, `"${long}" 항목이 이미 존재합니다. 병합/덮어쓰시겠습니까?`);
      assert.equal(layout.inside, true, 'the message lies inside its box');
      assert.deepEqual(
        layout.words.map(([word, lines]) => [word, lines]),
        layout.words.map(([word]) => [word, 1]),
        'no Korean word is broken',
      );
      assert.ok(new Set(layout.words.map((w) => w[2])).size > 1, 'the Korean question is wrapped');
      click(await centreOf('.confirm-overlay .confirm-cancel'));
      await app.waitFor(() => app.run(`return !document.querySelector('.confirm-overlay');`), { what: 'the question to close' });
      assert.equal(fs.readFileSync(path.join(r, long), 'utf8'), 'remote');
    },

    'rows dragged between panes: 3 px is a click, 6 px a drag, a folder row takes the drop': async (app) => {
      await setUp(app);
      const { r, l } = await fresh(
        app,
        'drag',
        { dest: { 'inside.txt': 'i' }, 'x.txt': 'r' },
        { 'inside.txt': 'local', 'up.txt': 'u', 'two.txt': '2' },
      );
      const row = await rowElement(app, id, 'local', 'up.txt');
      const at = await centre(row);
      await pointer(app, at, [{ x: at.x + 3, y: at.y }]);
      assert.deepEqual(await selected(app, 'local'), ['up.txt'], 'a 3 px move is still a click');
      await pointer(app, at, [{ x: at.x + 3, y: at.y }]);
      assert.deepEqual(await selected(app, 'local'), []);
      // Dropped back on its own pane: nothing.
      await pointer(app, at, [
        { x: at.x, y: at.y + 6 },
        { x: at.x, y: at.y + 40 },
      ]);
      assert.deepEqual(await selected(app, 'local'), [], 'the drag swallowed its click');
      // Onto the remote folder row "dest": the overwrite question names what is in dest.
      const dest = await centre(await rowElement(app, id, 'remote', 'dest'));
      const inside = await centre(await rowElement(app, id, 'local', 'inside.txt'));
      await pointer(app, inside, [{ x: inside.x + 6, y: inside.y }, { x: (inside.x + dest.x) / 2, y: dest.y }, dest]);
      assert.equal((await answerConfirm(app, true)).text, '"inside.txt" 항목이 이미 존재합니다. 병합/덮어쓰시겠습니까?');
      await app.waitFor(() => fs.readFileSync(path.join(r, 'dest', 'inside.txt'), 'utf8'), {
        until: (text) => text === 'local',
        what: 'the drop into dest (what dest/inside.txt holds)',
      });
      // Two selected rows go together; the ghost counts them.
      await (await rowElement(app, id, 'local', 'up.txt')).click();
      await (await rowElement(app, id, 'local', 'two.txt')).click();
      const up = await centre(await rowElement(app, id, 'local', 'up.txt'));
      const list = await app.driver.findElement(By.css(sftpList(id, 'remote')));
      const lr = await list.getRect();
      const empty = { x: lr.x + lr.width / 2, y: lr.y + lr.height - 20 };
      await app.run(
        "window.__ghost = null; new MutationObserver((rs) => { for (const x of rs) for (const n of x.addedNodes) if (n.classList && n.classList.contains('sftp-drag-ghost')) window.__ghost = n.textContent; }).observe(document.body, { childList: true });",
      );
      await pointer(app, up, [{ x: up.x + 10, y: up.y }, { x: (up.x + empty.x) / 2, y: empty.y }, empty]);
      await app.waitFor(() => fs.readdirSync(r), {
        until: (names) => names.includes('up.txt') && names.includes('two.txt'),
        what: 'both uploaded (the remote folder holds)',
      });
      assert.equal(await app.run('return window.__ghost;'), '2개 항목');
      // A remote row dropped on the local list downloads into the folder shown.
      const x = await centre(await rowElement(app, id, 'remote', 'x.txt'));
      const llist = await (await app.driver.findElement(By.css(sftpList(id, 'local')))).getRect();
      const lempty = { x: llist.x + llist.width / 2, y: llist.y + llist.height - 20 };
      await pointer(app, x, [{ x: x.x - 10, y: x.y }, lempty]);
      await app.waitFor(() => fs.existsSync(path.join(l, 'x.txt')), { what: 'the download by drag' });
    },

    'box and range selection': async (app) => {
      await setUp(app);
      const files = Object.fromEntries(['f1', 'f2', 'f3', 'f4', 'f5'].map((n) => [n, n]));
      await fresh(app, 'select', files, {});
      const rows = await Promise.all(['f1', 'f2', 'f3', 'f4', 'f5'].map((n) => rowElement(app, id, 'remote', n)));
      const rects = await Promise.all(rows.map((row) => row.getRect()));
      const list = await (await app.driver.findElement(By.css(sftpList(id, 'remote')))).getRect();
      const below = { x: list.x + 40, y: list.y + list.height - 10 };
      // From the empty spot up to the middle of f4: f4 and f5.
      await pointer(app, below, [
        { x: below.x, y: below.y - 4 },
        { x: below.x + 30, y: rects[3].y + rects[3].height / 2 },
      ]);
      assert.deepEqual(await selected(app, 'remote'), ['f4', 'f5']);
      // With Ctrl the box only adds; shrinking back leaves the rows it touched.
      await pointer(
        app,
        below,
        [
          { x: below.x, y: below.y - 4 },
          { x: below.x + 30, y: rects[1].y + 2 },
          { x: below.x + 30, y: rects[4].y + 2 },
        ],
        { ctrl: true },
      );
      assert.deepEqual(await selected(app, 'remote'), ['f2', 'f3', 'f4', 'f5']);
      // A plain click on the empty spot clears the pane.
      await pointer(app, below, []);
      assert.deepEqual(await selected(app, 'remote'), []);
      // A range with Ctrl from f1 to f3; the release's click toggles nothing.
      const f1 = await centre(rows[0]);
      await pointer(
        app,
        f1,
        [
          { x: f1.x, y: f1.y + 4 },
          { x: f1.x, y: rects[2].y + rects[2].height / 2 },
        ],
        { ctrl: true },
      );
      assert.deepEqual(await selected(app, 'remote'), ['f1', 'f2', 'f3']);
      assert.equal(await roleText(app, id, 'remote-bulk'), '3개 선택↓ 다운로드 (3개)✕ 삭제 (3개)선택 해제');
      await bulkButton(app, 'remote', 'sftp-bulk-clear');
      assert.deepEqual(await selected(app, 'remote'), []);
    },

    'row menus: 경로 복사, and 터미널 접속 in a folder, refused for a path with a control character': async (app) => {
      await setUp(app);
      const { r } = await fresh(app, 'menus', { 'with space': {}, 'bad\nname': {} }, { 'l.txt': 'l' });
      assert.deepEqual(await openRowMenu(app, 'local', 'l.txt'), ['⌘경로 복사', '—', '↑원격 업로드', '—', '✕삭제']);
      await app.driver.findElement(By.xpath("//div[contains(@class,'sftp-ctx-menu')]//div[contains(., '경로 복사')]")).click();
      await app.waitFor(() => app.run('return window.__sftpWatch.toasts;'), {
        until: (toasts) => toasts.includes('경로가 복사되었습니다.'),
        what: 'the copy notice (the toasts shown)',
      });
      // The clipboard holds the path: paste it into a field with the real keys.
      await app.run("const i = document.createElement('input'); i.id = 'paste-probe'; document.body.appendChild(i); i.focus();");
      xdotool('key', 'ctrl+v');
      const pasted = await app.waitFor(() => app.run("return document.getElementById('paste-probe').value;"), { what: 'the paste' });
      assert.equal(pasted, path.join(L, 'menus', 'l.txt'));
      await app.run("document.getElementById('paste-probe').remove();");

      const tabsBefore = await app.run('return document.querySelectorAll(".xterm-instance").length;');
      await openRowMenu(app, 'remote', 'bad\nname');
      await clickMenu(app, '터미널 접속');
      await app.waitFor(() => app.run('return window.__sftpWatch.toasts;'), {
        until: (toasts) => toasts.some((t) => t.startsWith('터미널 접속 불가')),
        what: 'the refusal (the toasts shown)',
      });
      assert.equal(await app.run('return document.querySelectorAll(".xterm-instance").length;'), tabsBefore);

      await openRowMenu(app, 'remote', 'with space');
      await clickMenu(app, '터미널 접속');
      const typed = await app.waitFor(
        () =>
          page(
            app,
            `
        const { terminalTabs } = await mod('terminal/tab-state.js');
        const tab = [...terminalTabs.values()].pop();
        if (!tab || !tab.term.buffer) return null;
        const b = tab.term.buffer.active;
        let text = '';
        for (let i = 0; i < b.length; i++) text += b.getLine(i).translateToString(true) + '\\n';
        return text;`,
          ),
        {
          until: (text) => !!text && text.includes(`cd '${path.join(r, 'with space')}'`),
          what: 'the cd typed into the terminal (its screen)',
        },
      );
      assert.ok(typed.includes(`cd '${path.join(r, 'with space')}'`));
    },

    "names stay text; a backslash is a name's own; plans refuse other names before anything is made": async (app) => {
      await setUp(app);
      const odd = ['<img src=x onerror="window.__pwned=1">', `it's "quoted"`];
      const { r, l } = await fresh(
        app,
        'names',
        {
          [odd[0]]: 'x',
          [odd[1]]: 'y',
          evil: { 'ok.txt': 'o', 'a:b': 'e' },
          back: { 'ok.txt': 'o', '..\\x': 'b' },
        },
        { 'back\\slash': { 'a.txt': 'a' }, nested: { 'x\\y': 'z' }, empty: {} },
      );
      assert.deepEqual((await rowNames(app, id, 'remote')).sort(), ['back', 'evil', ...odd].sort());
      assert.equal(await app.run('return !!document.querySelector(".sftp-file-list img") || !!window.__pwned;'), false);
      // A remote name holding a colon: the download ends before any local folder is made.
      await openRowMenu(app, 'remote', 'evil');
      await clickMenu(app, '다운로드');
      assert.match(await waitSeen(app, id, 'local', /^다운로드 (실패|완료)/), /^다운로드 실패: 내려받을 수 없는 이름입니다: "a:b"$/);
      assert.equal(fs.existsSync(path.join(l, 'evil')), false);
      // A backslash is an ordinary character of a Linux name: both ways, at the top and inside.
      await resetStatuses(app, id);
      await openRowMenu(app, 'remote', 'back');
      await clickMenu(app, '다운로드');
      assert.equal(await waitSeen(app, id, 'local', /^다운로드 (실패|완료)|다운로드 완료$/), '3개 항목 다운로드 완료');
      assert.deepEqual(readTree(path.join(l, 'back')), { 'ok.txt': 'o', '..\\x': 'b' });
      for (const [name, tree] of [
        ['back\\slash', { 'a.txt': 'a' }],
        ['nested', { 'x\\y': 'z' }],
      ]) {
        await resetStatuses(app, id);
        await openRowMenu(app, 'local', name);
        await clickMenu(app, '원격 업로드');
        assert.equal(await waitSeen(app, id, 'remote', /^업로드 실패|업로드 완료$/), '2개 항목 업로드 완료', name);
        assert.deepEqual(readTree(path.join(r, name)), tree, name);
        await waitStatus(app, id, 'remote', /개 항목\)$/);
      }
      // An empty folder whose folder cannot be made ("/" is not the test user's): a failure.
      await navigate(app, id, 'remote', '/');
      await resetStatuses(app, id);
      await openRowMenu(app, 'local', 'empty');
      await clickMenu(app, '원격 업로드');
      assert.match(await waitSeen(app, id, 'remote', /^업로드 실패|업로드 완료$/), /^업로드 실패: .+/);
      assert.equal(fs.existsSync('/empty'), false);
    },

    'a local folder that cannot be listed part-way ends the upload as a failure': async (app) => {
      await setUp(app);
      // Paths longer than the system's limit cannot be listed, even by root.
      const { r, l } = await fresh(app, 'deep', {}, {});
      const segment = 'd'.repeat(200);
      fs.writeFileSync(path.join(l, 'top.txt'), 't');
      execDeep(path.join(l, 'deep'), segment, 22);
      await navigate(app, id, 'local', l);
      await resetStatuses(app, id);
      await openRowMenu(app, 'local', 'deep');
      await clickMenu(app, '원격 업로드');
      assert.match(await waitSeen(app, id, 'remote', /^업로드 실패|업로드 완료$/), /^업로드 실패: .*\(os error 36\)$/);
      assert.deepEqual(fs.readdirSync(r), [], 'the plan failed before anything was made');
      require('node:child_process').execFileSync('rm', ['-rf', path.join(l, 'deep')]);
    },
  },
};

// 2,002 files in nested folders: p0..p7 of q0..q4 of 50 small files each, a big file, a file
// and a dot file at the top, and empty folders deep down. The status lines change at most every
// 250 ms, so the big file must take several of those on the quickest machine for its line to be
// shown for certain: 256 MiB is about 1.5 s at 170 MB/s through the page.
function makeBigTree(base) {
  const tree = { '.env': 'secret', 'top.txt': 'top' };
  for (let p = 0; p < 8; p++) {
    const folder = {};
    for (let q = 0; q < 5; q++) {
      folder[`q${q}`] = Object.fromEntries(
        Array.from({ length: 50 }, (_, f) => {
          const name = `f${String(f).padStart(2, '0')}.txt`;
          return [name, `p${p}/q${q}/${name}`];
        }),
      );
    }
    tree[`p${p}`] = folder;
  }
  tree.p3.q2.deep = { empty: {} };
  tree.p5['big.bin'] = require('node:crypto').randomBytes(256 << 20);
  makeLocal(base, tree);
}

// A folder's entries as the local listing gives them: no dot names, folders first, by name.
const listed = (dir) =>
  fs
    .readdirSync(dir, { withFileTypes: true })
    .filter((e) => !e.name.startsWith('.'))
    .sort((a, b) => b.isDirectory() - a.isDirectory() || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));

// The plan the page makes for a folder: its folders and its files, depth first.
function planOf(dir) {
  const plan = { dirs: [], files: [] };
  const walk = (p) => {
    plan.dirs.push(path.basename(p));
    for (const e of listed(p)) {
      if (e.isDirectory()) walk(path.join(p, e.name));
      else plan.files.push(e.name);
    }
  };
  walk(dir);
  return plan;
}

// The paths where two trees differ (names, kinds or bytes); dot names of `a` are not expected.
function treeDiff(a, b) {
  const out = [];
  const walk = (x, y, rel) => {
    const want = listed(x)
      .map((e) => e.name)
      .sort();
    const got = fs.readdirSync(y).sort();
    if (want.join('\n') !== got.join('\n')) out.push(`${rel || '.'}: ${JSON.stringify(got)}`);
    for (const name of want.filter((n) => got.includes(n))) {
      const px = path.join(x, name);
      const py = path.join(y, name);
      if (fs.statSync(px).isDirectory()) walk(px, py, path.join(rel, name));
      else if (!fs.readFileSync(px).equals(fs.readFileSync(py))) out.push(path.join(rel, name));
    }
  };
  walk(a, b, '');
  return out;
}

// Every text seen is one of `expected`, in its order (a frame shows only the newest).
function expectInOrder(seen, expected) {
  let at = 0;
  const end = expected[expected.length - 1];
  for (const text of seen.slice(0, seen.indexOf(end) + 1)) {
    const found = expected.indexOf(text, at);
    assert.ok(found >= 0, `${JSON.stringify(text)} out of order in ${JSON.stringify(seen.slice(0, 40))}`);
    at = found + 1;
  }
  assert.ok(seen.includes(end), `${end} in ${JSON.stringify(seen.slice(-5))}`);
}

// Makes `levels` nested folders below `base` by relative steps (the whole path is too long
// for one call).
function execDeep(base, segment, levels) {
  require('node:child_process').execFileSync('python3', [
    '-c',
    `
import os, sys
os.makedirs(sys.argv[1], exist_ok=True)
os.chdir(sys.argv[1])
for _ in range(int(sys.argv[3])):
    os.mkdir(sys.argv[2])
    os.chdir(sys.argv[2])
open('leaf.txt', 'w').write('x')`,
    base,
    segment,
    String(levels),
  ]);
}
