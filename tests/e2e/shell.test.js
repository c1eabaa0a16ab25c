// The window shell end to end: the page loads from our origin, commands and events cross the
// bridge, and the page's grant holds (refused operations, opener scope, navigation).
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { assert, sleep, withTimeout, BINARY, startApp, makeHome, removeHome, HANG_STOP } = require('./harness');
const { dragFiles, spawnDragSource, xdotool } = require('./desktop-drag');
const { startFileManager } = require('./file-manager');
const { descendants } = require('./terminal-helpers');

const OWN_ORIGIN = 'skelvane://localhost/';

// Starts the program directly (no WebDriver) in a prepared home; resolves with its exit status
// and standard error.
function runDirect(prepare) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-start-'));
  const data = path.join(home, '.local', 'share');
  fs.mkdirSync(data, { recursive: true });
  prepare(path.join(data, 'com.orbelin.skelvane'));
  const env = Object.assign({}, process.env, {
    HOME: home,
    XDG_DATA_HOME: data,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  });
  const child = spawn(BINARY, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  return withTimeout(exited, HANG_STOP, 'the program to end').finally(async () => {
    if (child.exitCode === null) child.kill('SIGKILL');
    await removeHome(home);
  });
}

const dragFile = (file, from, to, release) => dragFiles([file], from, to, release);

// GTK popup menus are X windows of their own, named after the program: is one up at (x, y)?
function popupAt(x, y) {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^skelvane$']).toString().trim();
  return ids
    .split('\n')
    .filter(Boolean)
    .some((id) => {
      const g = execFileSync('xdotool', ['getwindowgeometry', id]).toString();
      const [, px, py] = g.match(/Position: (-?\d+),(-?\d+)/);
      return Math.abs(px - x) < 8 && Math.abs(py - y) < 8;
    });
}
const popupShown = (x, y) => {
  try {
    return popupAt(x, y);
  } catch (_) {
    return false;
  }
};
const mainWindow = () => execFileSync('xdotool', ['search', '--name', '^Skelvane 1\\.0\\.7$']).toString().trim().split('\n')[0];

const ANSWER_FILE = path.join(os.tmpdir(), `skelvane-e2e-dialog-${process.pid}.json`);

module.exports = {
  options: { env: { SKELVANE_DIALOG_ANSWER_FILE: ANSWER_FILE } },
  tests: {
    'the page loads from the embedded origin': async (app) => {
      const href = await app.run('return location.href;');
      assert.equal(href, `${OWN_ORIGIN}index.html`);
      const info = await app.run(`return {
        secure: window.isSecureContext,
        shell: typeof window.__SHELL__.invoke === 'function' &&
               typeof window.__SHELL__.listen === 'function',
        bodyChildren: document.body ? document.body.children.length : 0,
      };`);
      assert.equal(info.secure, true);
      assert.equal(info.shell, true);
      assert.ok(info.bodyChildren > 0, 'the document has content');
      const title = await app.invoke('shell:window|title');
      assert.deepEqual(title, { ok: true, value: 'Skelvane 1.0.7' });
      await app.screenshot('shell-page-loaded');
    },

    "the window and its web process cannot be dumped nor read by the user's other processes": async (app) => {
      const named = (prefix) =>
        descendants(app.driverProcess.pid).filter((pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith(prefix));
      const core = named('skelvane');
      const web = named('WebKitWebProces');
      assert.equal(core.length, 1, `the program's processes: ${core}`);
      assert.ok(web.length >= 1, 'no web process');
      // WebKitWebDriver keeps the kernel's defaults: the check tells the two apart.
      const pids = [app.driverProcess.pid, ...core, ...web];
      const seen = execFileSync('/usr/bin/python3', [path.join(__dirname, 'memory-access.py'), ...pids.map(String)], { timeout: HANG_STOP })
        .toString()
        .trim()
        .split('\n');
      assert.deepEqual(seen, [`${pids[0]} readable`, ...pids.slice(1).map((pid) => `${pid} refused`)]);
      for (const pid of [...core, ...web]) {
        const limit = /^Max core file size\s+(\S+)/m.exec(fs.readFileSync(`/proc/${pid}/limits`, 'utf8'))[1];
        assert.equal(limit, '0', `the core-file limit of ${pid}`);
      }
    },

    'app_build_version answers the four-part version': async (app) => {
      assert.deepEqual(await app.invoke('app_build_version', {}), { ok: true, value: '1.0.7.1' });
    },

    'an unknown command rejects with its text, not an Error': async (app) => {
      const reply = await app.invoke('nope', {});
      assert.deepEqual(reply, { ok: false, error: 'Command nope not found', isError: false });
    },

    'a command run on a worker thread answers through the main loop': async (app) => {
      // The update check runs as a task; here it cannot reach its server and rejects with null.
      const reply = await app.invoke('fetch_remote_version', {});
      assert.deepEqual(reply, { ok: false, error: null, isError: false });
    },

    'a bad argument is rejected with the bridge text': async (app) => {
      const reply = await app.invoke('set_window_transparency', { opacity: 'x' });
      assert.equal(reply.ok, false);
      assert.equal(typeof reply.error, 'string');
      assert.match(reply.error, /^invalid args `opacity` for command `set_window_transparency`: /);
    },

    'events emitted from a worker thread reach a page listener in order': async (app) => {
      const probe = await app.invoke('shell:test|emit_from_thread', { event: 'probe', count: 0 });
      assert.ok(probe.ok, `these tests need a test build (-DSKELVANE_TEST_BUILD=ON): ${probe.error}`);
      const got = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        const seen = [];
        const stop = window.__SHELL__.listen('e2e-thread-event', (e) => {
          seen.push(e.payload.seq);
          if (seen.length === 500) { stop(); done({ seen, thread: e.payload.thread, name: e.event }); }
        });
        window.__SHELL__.invoke('shell:test|emit_from_thread', { event: 'e2e-thread-event', count: 500 })
          .catch((err) => done({ error: err }));`);
      assert.equal(got.error, undefined);
      assert.equal(got.name, 'e2e-thread-event');
      assert.equal(got.thread, 'worker');
      assert.deepEqual(
        got.seen,
        Array.from({ length: 500 }, (_, i) => i),
      );
      // After unlisten the handler gets nothing more, while a handler still listening gets all.
      const after = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        let stopped = 0;
        let kept = 0;
        const stop = window.__SHELL__.listen('e2e-late', () => { stopped++; });
        stop();
        const stopKept = window.__SHELL__.listen('e2e-late', () => {
          if (++kept === 5) { stopKept(); done(stopped); }
        });
        window.__SHELL__.invoke('shell:test|emit_from_thread', { event: 'e2e-late', count: 5 });`);
      assert.equal(after, 0);
    },

    'built-in operations outside the grant are refused': async (app) => {
      const cases = ['window|set_title', 'window|close', 'window|set_size', 'opener|open_path', 'dialog|confirm', 'made|up'];
      for (const op of cases) {
        const reply = await app.invoke(`shell:${op}`, { title: 'x', path: '/' });
        assert.equal(reply.ok, false, op);
        assert.equal(typeof reply.error, 'string', op);
        assert.ok(reply.error.includes(op), `the refusal names ${op}: ${reply.error}`);
      }
      // The page's own retitle request is refused; the window keeps its title.
      const set = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        window.__SHELL__.window.setTitle('changed').then(() => done('resolved'), (e) => done(e));`);
      assert.match(set, /window\|set_title/);
      assert.deepEqual(await app.invoke('shell:window|title'), { ok: true, value: 'Skelvane 1.0.7' });
      // Granted queries run.
      const focused = await app.invoke('shell:window|is_focused');
      assert.equal(focused.ok, true);
      assert.equal(typeof focused.value, 'boolean');
    },

    'openUrl refuses addresses outside the scope': async (app) => {
      for (const url of ['file:///etc/passwd', 'ftp://127.0.0.1/', 'HTTPS://127.0.0.1/', '127.0.0.1', 'javascript:alert(1)']) {
        const reply = await app.runAsync(
          `
          const [url, done] = arguments;
          window.__SHELL__.openUrl(url).then(() => done({ ok: true }), (e) => done({ ok: false, e }));`,
          url,
        );
        assert.equal(reply.ok, false, url);
        assert.ok(String(reply.e).includes(url), `the refusal names the address: ${reply.e}`);
      }
    },

    'the page sets the window and webview backgrounds; the acrylic effects stay refused': async (app) => {
      // The X screen at the window's right edge, where the page paints nothing: the webview's
      // background shows there, and the window's through a transparent webview.
      const pixel = () => {
        const out = execFileSync('import', ['-window', 'root', '-depth', '8', '-crop', '1x1+1197+400', 'txt:-'], {
          encoding: 'utf8',
          timeout: 60000,
        });
        return out
          .match(/\((\d+),(\d+),(\d+)/)
          .slice(1, 4)
          .map(Number);
      };
      const shows = (rgb, what) =>
        app.waitFor(pixel, {
          until: (seen) => JSON.stringify(seen) === JSON.stringify(rgb),
          interval: 200,
          what: `${what} (the screen's pixel)`,
        });
      const set = (op, color) => app.invoke(`shell:${op}|set_background_color`, { color });
      assert.equal(
        await app.run('return document.elementFromPoint(1197, 400) === document.querySelector(".app");'),
        true,
        'the page paints nothing of its own there',
      );
      assert.deepEqual(await set('webview', [200, 40, 60]), { ok: true, value: null });
      await shows([200, 40, 60], "the webview's colour");
      assert.deepEqual(await set('webview', [0, 0, 0, 0]), { ok: true, value: null });
      assert.deepEqual(await set('window', [20, 200, 60, 255]), { ok: true, value: null });
      await shows([20, 200, 60], "the window's colour through the transparent webview");
      assert.deepEqual(await set('window', null), { ok: true, value: null });
      await shows([0, 0, 0], "the window's configured background, transparent (black without a compositor)");
      for (const color of ['red', [1, 2], [1, 2, 3, 4, 5], [256, 0, 0], [-1, 0, 0], [1.5, 2, 3], ['1', 2, 3]]) {
        for (const op of ['window', 'webview']) {
          const reply = await set(op, color);
          assert.equal(reply.ok, false, `${op} ${JSON.stringify(color)}`);
          assert.match(reply.error, /^invalid color: /);
        }
      }
      const effects = await app.invoke('shell:window|set_effects', { effects: ['acrylic'] });
      assert.equal(effects.ok, false);
      assert.match(effects.error, /window\|set_effects is not available on this platform/);
      // The program's own appearance takes both back.
      assert.deepEqual(await app.invoke('set_window_transparency', { opacity: 1 }), { ok: true, value: null });
      await shows([14, 14, 18], 'the opaque background');
    },

    'revealing an item: the desktop file manager shows it, and without one its folder opens': async (app) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-reveal-'));
      const file = path.join(dir, 'item.txt');
      fs.writeFileSync(file, 'x');
      const reveal = (p) => app.invoke('shell:opener|reveal_item', { path: p });
      try {
        await app.invoke('shell:test|take_opened_urls');
        const manager = await startFileManager();
        try {
          assert.deepEqual(await reveal(file), { ok: true, value: null });
          assert.deepEqual(await reveal(dir), { ok: true, value: null });
          assert.deepEqual(manager.shown, [[`file://${file}`], [`file://${dir}`]]);
        } finally {
          await manager.stop();
        }
        assert.deepEqual((await app.invoke('shell:test|take_opened_urls')).value, [], 'nothing else was opened');
        assert.deepEqual(await reveal(file), { ok: true, value: null });
        assert.deepEqual(await reveal('/'), { ok: true, value: null });
        assert.deepEqual((await app.invoke('shell:test|take_opened_urls')).value, [`file://${dir}`, 'file:///']);
        assert.deepEqual(await reveal(path.join(dir, 'gone')), {
          ok: false,
          error: 'No such file or directory (os error 2)',
          isError: false,
        });
        assert.deepEqual(await reveal('item.txt'), { ok: false, error: 'not an absolute path: item.txt', isError: false });
        assert.deepEqual(await app.invoke('shell:opener|reveal_item', {}), { ok: false, error: 'not an absolute path: ', isError: false });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },

    'navigation and new windows away from our origin are refused': async (app) => {
      // What a foreign document would do, served from a data: address and from a loopback page:
      // tell us it ran, and use the message channel.
      const foreign =
        '<script>parent.parent.postMessage("e2e-foreign-ran", "*");' +
        'window.webkit.messageHandlers.skelvane.postMessage(JSON.stringify("db_add_group") + "\\n" +' +
        ' JSON.stringify({ name: "from a foreign page", parentId: null }));</script>';
      const requests = [];
      const server = http.createServer((req, res) => {
        requests.push(req.url);
        res.writeHead(200, { 'Content-Type': 'text/html' });
        res.end(foreign);
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      const elsewhere = `http://127.0.0.1:${server.address().port}`;
      try {
        // A link click asks the window about its navigation before the script returns, so the
        // request to the core after it is served after that decision.
        await app.run(
          `window.__e2eMarker = 42;
          const a = document.createElement('a');
          a.href = arguments[0] + '/elsewhere';
          document.body.append(a);
          a.click();
          a.remove();`,
          elsewhere,
        );
        assert.deepEqual(await app.invoke('app_build_version', {}), { ok: true, value: '1.0.7.1' });
        assert.equal(await app.run('return location.href;'), `${OWN_ORIGIN}index.html`);
        assert.equal(await app.run('return window.__e2eMarker;'), 42, 'the document was not replaced');

        // Frames cannot leave the origin either. They sit in a written document of our own, whose
        // load waits for them (loaded or refused): a message posted after that load comes after
        // any of theirs, and a request to the core after it comes after any a frame sent.
        const frames = await app.runAsync(
          `
          const [sources, done] = arguments;
          const seen = [];
          const holder = document.createElement('iframe');
          const onMessage = (e) => {
            if (e.data !== 'e2e-frames-loaded') { seen.push(String(e.data)); return; }
            window.removeEventListener('message', onMessage);
            const inner = holder.contentWindow.frames;
            const hrefs = Array.from({ length: inner.length }, (_, i) => {
              try { return inner[i].location.href; } catch (err) { return 'unreadable: ' + err; }
            });
            holder.remove();
            done({ seen, hrefs });
          };
          window.addEventListener('message', onMessage);
          document.body.appendChild(holder);
          const doc = holder.contentDocument;
          doc.open();
          doc.write(sources.map((src) => '<iframe src="' + src + '"></iframe>').join(''));
          doc.close();
          holder.addEventListener('load', () => window.postMessage('e2e-frames-loaded', '*'), { once: true });`,
          [`data:text/html,${encodeURIComponent(foreign)}`, `${elsewhere}/frame`],
        );
        assert.deepEqual(frames, { seen: [], hrefs: ['about:blank', 'about:blank'] }, 'nothing of the frames ran');
        const groups = await app.invoke('db_get_groups', {});
        assert.deepEqual(
          groups.value.filter((g) => g.name === 'from a foreign page'),
          [],
          'a foreign page reached the core',
        );
        assert.deepEqual(requests, [], 'nothing was fetched from elsewhere');
      } finally {
        server.close();
      }
      const opened = await app.run('return window.open("http://127.0.0.1:9/popup") === null;');
      assert.equal(opened, true);
      // Our own origin still answers after the refused attempts.
      assert.deepEqual(await app.invoke('app_build_version', {}), { ok: true, value: '1.0.7.1' });
    },

    'page files are served by path rules': async (app) => {
      const got = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        Promise.all(['/', '/index.html/', '/no/such/file'].map((p) =>
          fetch(p).then((r) => r.text().then((t) => ({ status: r.status, type: r.headers.get('content-type'), len: t.length })))))
          .then(done, (e) => done({ error: String(e) }));`);
      assert.equal(got.error, undefined);
      const [root, slash, missing] = got;
      assert.equal(root.status, 200);
      assert.match(root.type, /^text\/html/);
      assert.equal(slash.len, root.len);
      assert.equal(missing.len, root.len, 'a missing file falls back to the document');
    },

    'a start that cannot prepare the catalogue ends with status 101': async () => {
      const cases = {
        'a file where the data folder belongs': (dir) => fs.writeFileSync(dir, 'in the way'),
        'a servers.db that is no database': (dir) => {
          fs.mkdirSync(dir);
          fs.writeFileSync(path.join(dir, 'servers.db'), 'not an SQLite file '.repeat(100));
        },
      };
      for (const [what, prepare] of Object.entries(cases)) {
        const { code, stderr } = await runDirect(prepare);
        assert.equal(code, 101, `${what}: ${stderr}`);
        assert.match(stderr, /start-up failed/, what);
        assert.doesNotMatch(stderr, /display/, what);
      }
    },

    'files dragged from the desktop reach the page as the four drop events': async (app) => {
      await app.run(`
        window.__drops = [];
        for (const name of ['drag-enter', 'drag-over', 'drag-leave', 'drag-drop']) {
          window.__SHELL__.listen(name, (e) => window.__drops.push({ name: e.event, payload: e.payload }));
        }`);
      const file = path.join(app.home, 'dropped file.txt');
      fs.writeFileSync(file, 'x');
      await dragFile(file, [1240, 900], [600, 400], true);
      const drops = await app.waitFor(() => app.run('return window.__drops;'), {
        until: (seen) => seen.some((d) => d.name === 'drag-drop'),
        what: 'the drop event (the events seen)',
      });
      const names = drops.map((d) => d.name);
      assert.equal(names[0], 'drag-enter');
      assert.ok(names.includes('drag-over'), names.join());
      assert.equal(names[names.length - 1], 'drag-drop');
      assert.ok(!names.includes('drag-leave'), `no leave before a drop: ${names.join()}`);
      assert.deepEqual(drops[0].payload.paths, [file]);
      const drop = drops[drops.length - 1].payload;
      assert.deepEqual(drop.paths, [file]);
      assert.ok(Math.abs(drop.position.x - 605) <= 2 && Math.abs(drop.position.y - 405) <= 2, JSON.stringify(drop.position));
      // A drag that leaves the window again ends with a leave and no drop.
      await app.run('window.__drops = [];');
      await dragFile(file, [1240, 900], [600, 400], false);
      // Events reach the page in the order they were emitted: once one emitted after the drag
      // ended is in, so is any drop the drag caused.
      await app.run(`window.__SHELL__.listen('e2e-after-drag', (e) => window.__drops.push({ name: e.event }));`);
      assert.equal((await app.invoke('shell:test|emit_from_thread', { event: 'e2e-after-drag', count: 1 })).ok, true);
      const left = await app.waitFor(() => app.run('return window.__drops;'), {
        until: (seen) => seen.some((d) => d.name === 'e2e-after-drag'),
        what: 'the event emitted after the drag (the events seen)',
      });
      const leftNames = left.map((d) => d.name);
      assert.equal(leftNames[0], 'drag-enter');
      assert.deepEqual(leftNames.slice(-2), ['drag-leave', 'e2e-after-drag'], leftNames.join());
      assert.ok(!leftNames.includes('drag-drop'), `no drop after leaving: ${leftNames.join()}`);
      // The page is still ours: the drop did not navigate.
      assert.equal(await app.run('return location.href;'), `${OWN_ORIGIN}index.html`);
    },

    'file dialogs are answered from the answer file under automation': async (app) => {
      const open = (options) =>
        app.runAsync(
          `
        const [options, done] = arguments;
        window.__SHELL__.dialog.open(options).then((v) => done({ v }), (e) => done({ e }));`,
          options,
        );
      fs.writeFileSync(ANSWER_FILE, JSON.stringify(['/tmp/a key', '/tmp/b']));
      assert.deepEqual(await open({ multiple: true }), { v: ['/tmp/a key', '/tmp/b'] });
      assert.equal(fs.existsSync(ANSWER_FILE), false, 'an answer is used once');
      assert.deepEqual(await open({}), { v: null }, 'no answer: cancelled');
      fs.writeFileSync(ANSWER_FILE, JSON.stringify('/tmp/backup.json'));
      const saved = await app.runAsync(`
        const done = arguments[arguments.length - 1];
        window.__SHELL__.dialog.save({ defaultPath: 'skelvane-backup.json' }).then(done, (e) => done({ e }));`);
      assert.equal(saved, '/tmp/backup.json');
    },

    'local storage survives a restart': async () => {
      const home = makeHome();
      try {
        const first = await startApp({ home });
        try {
          await first.run('localStorage.setItem("e2e-persist", "kept 1");');
        } finally {
          await first.close();
        }
        const second = await startApp({ home });
        try {
          assert.equal(await second.run('return localStorage.getItem("e2e-persist");'), 'kept 1');
        } finally {
          await second.close();
        }
      } finally {
        await removeHome(home.HOME);
      }
    },

    'closing the window ends the program with status 0': async () => {
      const home = makeHome();
      const status = path.join(home.HOME, 'exit-status');
      const wrapper = path.join(home.HOME, 'run-and-record');
      fs.writeFileSync(wrapper, '#!/bin/sh\n"$SKELVANE_REAL" "$@"\necho $? > "$SKELVANE_STATUS"\n', { mode: 0o755 });
      try {
        const app = await startApp({ home, binary: wrapper, env: { SKELVANE_REAL: BINARY, SKELVANE_STATUS: status } });
        try {
          await app.run('return 1;');
          await withTimeout(app.driver.close(), HANG_STOP, 'the window closing');
          // The shell makes the file before it writes the status into it: wait for the line.
          const recorded = () => (fs.existsSync(status) ? fs.readFileSync(status, 'utf8') : '');
          const end = Date.now() + HANG_STOP;
          while (!recorded().endsWith('\n') && Date.now() < end) await sleep(100);
          assert.ok(recorded().endsWith('\n'), 'the program did not end after its window closed');
          assert.equal(recorded().trim(), '0');
        } finally {
          await app.close();
        }
      } finally {
        await removeHome(home.HOME);
      }
    },

    "WebKit's own menu shows only in text fields, never with the page entries": async (app) => {
      await app.run(`
        const input = document.createElement('input');
        input.id = 'ctx-probe-input';
        Object.assign(input.style, { position: 'fixed', left: '300px', top: '300px', width: '200px', zIndex: 99999 });
        const target = document.createElement('div');
        target.id = 'ctx-probe-target';
        Object.assign(target.style, { position: 'fixed', left: '700px', top: '300px', width: '80px', height: '40px', zIndex: 99999 });
        window.__ctxClicks = 0;
        target.addEventListener('click', () => { window.__ctxClicks += 1; });
        document.body.append(input, target);`);
      xdotool('windowfocus', mainWindow());
      // A text field keeps a menu (its edit entries).
      xdotool('mousemove', 350, 310);
      xdotool('click', 3);
      await app.waitFor(() => popupShown(350, 311), { what: 'the text field menu' });
      const [field] = (await app.invoke('shell:test|take_context_menus')).value;
      assert.ok(field.includes('select-all') && field.includes('unicode'), `an ordinary field keeps its entries: ${field}`);
      xdotool('key', 'Escape');
      await app.waitFor(() => !popupShown(350, 311), { what: 'the menu to close' });
      // Until GTK has let go of the closed menu's grab a click goes nowhere: click until one lands.
      await app.waitFor(
        async () => {
          xdotool('mousemove', 740, 320);
          xdotool('click', 1);
          return app.run('return window.__ctxClicks;');
        },
        { until: (n) => n > 0, interval: 300, what: 'a click to reach the page after the menu closed (the clicks counted)' },
      );
      // Where the page has no menu of its own (the tree's empty area, the dashboard), nothing
      // opens: the next real click reaches the page instead of closing a menu.
      await app.run("window.__ctxEvents = 0; document.addEventListener('contextmenu', () => { window.__ctxEvents += 1; });");
      for (const [x, y] of [
        [100, 700],
        [800, 600],
      ]) {
        const before = await app.run('return window.__ctxClicks;');
        const menus = await app.run('return window.__ctxEvents;');
        xdotool('mousemove', x, y);
        xdotool('click', 3);
        // The window hears of the page's unhandled right-click before it answers a command
        // sent after it, so a menu would be up by the time this answer is back.
        await app.waitFor(() => app.run('return window.__ctxEvents;'), {
          until: (n) => n > menus,
          what: `the right-click (${menus} before)`,
        });
        await app.invoke('app_build_version');
        assert.equal(popupShown(x, y + 1), false, `a menu opened at ${x},${y}`);
        xdotool('mousemove', 740, 320);
        xdotool('click', 1);
        await app.waitFor(() => app.run('return window.__ctxClicks;'), {
          until: (n) => n > before,
          what: `the click after a right-click at ${x},${y} to reach the page (${before} clicks before)`,
        });
      }
      await app.run("document.getElementById('ctx-probe-input').remove(); document.getElementById('ctx-probe-target').remove();");
    },

    "in a terminal WebKit's menu offers Paste, and Copy with a selection, and both act on the terminal": async (app) => {
      const menus = async () => (await app.invoke('shell:test|take_context_menus')).value;
      const id = await app.page(`const { state } = await mod('base/state.js');
        await (await mod('terminal/tabs.js')).openTab(state.servers.find((s) => s.host === '127.0.0.1' || s.host === 'localhost'));
        return (await mod('terminal/tab-state.js')).terminalState.sessionCounter;`);
      await app.command('write_to_server', { id, data: 'echo copy-me-$((6*7))\r' });
      // Where the printed word is drawn, where the screen is empty, the prompt line's text; null
      // until the word is there.
      const screen = () =>
        app.page(
          `const tab = (await mod('terminal/tab-state.js')).terminalTabs.get(args[0]);
        const rows = [...tab.term.element.querySelectorAll('.xterm-rows > div')];
        const word = rows.find((r) => r.textContent.trim() === 'copy-me-42');
        const last = rows.filter((r) => r.textContent.trim()).pop();
        if (!word) return null;
        const w = word.firstElementChild.getBoundingClientRect();
        return { word: [Math.round(w.left + w.width / 2), Math.round(w.top + w.height / 2)],
          empty: [Math.round(w.left + 200), Math.round(w.top + 200)], prompt: last.textContent.trimEnd(),
          selection: tab.term.getSelection() };`,
          id,
        );
      const at = await app.waitFor(screen, { what: 'the printed word' });
      await menus();
      xdotool('windowfocus', mainWindow());
      // A real right-click at (x, y) must lead to a menu of exactly `entries`; `keys` then
      // answer it (Escape, or Down to an entry and Return) and the menu must close.
      const menuAt = async ([x, y], entries, keys) => {
        xdotool('mousemove', x, y);
        xdotool('click', 3);
        const shown = await app.waitFor(
          async () => {
            const m = await menus();
            return m.length ? m : false;
          },
          { what: `the menu ${entries}` },
        );
        await app.waitFor(() => popupShown(x, y + 1), { what: `the menu ${entries} on screen` });
        const expected = JSON.stringify(shown) === JSON.stringify([entries]);
        for (const key of expected ? keys : ['Escape']) xdotool('key', key);
        await app.waitFor(() => !popupShown(x, y + 1), { what: 'the menu to close' });
        assert.deepEqual(shown, [entries]);
      };
      try {
        // No selection: Paste only.
        await menuAt(at.empty, ['paste'], ['Escape']);
        // A word selected with the real pointer: Copy copies it.
        await app.waitFor(
          async () => {
            xdotool('mousemove', ...at.word);
            xdotool('click', '--repeat', '2', '--delay', '80', '1');
            return screen();
          },
          { until: (r) => !!r && r.selection === 'copy-me-42', interval: 400, what: 'a double-click to select the word' },
        );
        await menuAt(at.word, ['copy', 'paste'], ['Down', 'Return']);
        // A click clears the selection; Paste then types the copied word into the session.
        await app.waitFor(
          async () => {
            xdotool('mousemove', ...at.empty);
            xdotool('click', '1');
            return screen();
          },
          { until: (r) => !!r && r.selection === '', interval: 300, what: 'a click to clear the selection' },
        );
        await menuAt(at.empty, ['paste'], ['Down', 'Return']);
        const pasted = await app.waitFor(screen, {
          until: (r) => !!r && r.prompt.endsWith('copy-me-42'),
          what: 'the paste in the session',
        });
        assert.match(pasted.prompt, /[#$] copy-me-42$/);
      } finally {
        await app.page(`(await mod('workspace/tabs.js')).closeTab(args[0]);`, id);
      }
    },

    'focus changes reach the page as the window focus event': async (app) => {
      const main = mainWindow();
      await app.run(`window.__focus = [];
        window.__SHELL__.window.onFocusChanged((e) => window.__focus.push(e.payload));`);
      xdotool('windowfocus', main);
      await sleep(300);
      const other = spawnDragSource([__filename], 1240, 900);
      try {
        await other.said('mapped', 'the other window to show');
        const id = execFileSync('xdotool', ['search', '--pid', String(other.pid)])
          .toString()
          .trim()
          .split('\n')
          .pop();
        xdotool('windowfocus', id);
        await app.waitFor(() => app.run('return window.__focus;'), {
          until: (f) => f.includes(false),
          what: 'focus lost (the changes seen)',
        });
        xdotool('windowfocus', main);
        const seen = await app.waitFor(() => app.run('return window.__focus;'), {
          until: (f) => f[f.length - 1] === true,
          what: 'focus back (the changes seen)',
        });
        assert.ok(seen.indexOf(false) < seen.lastIndexOf(true), JSON.stringify(seen));
        assert.deepEqual(await app.invoke('shell:window|is_focused'), { ok: true, value: true });
      } finally {
        other.kill('SIGKILL');
      }
    },
  },
};
