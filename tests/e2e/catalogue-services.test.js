// Services in the real window with the real core: the services dialog and editor with related
// servers, links opened through the shell's opener within its scope, and the editor's port rule.
'use strict';

const { By } = require('selenium-webdriver');
const { assert } = require('./harness.js');
const {
  page,
  db,
  byId,
  byCss,
  visible,
  waitVisible,
  waitHidden,
  typeInto,
  acceptAlert,
  confirmPageDialog,
  text,
  texts,
  count,
  SERVICE_LINKS,
  SERVICE_CARD_BUTTON,
  RELATED_SERVER_OPTIONS,
} = require('./ui.js');

const { ANSWER_FILE, M, PORT_ERROR, seed, resetCatalogue, takeOpened } = require('./catalogue-steps.js');

// ---- services ---------------------------------------------------------------------------------

async function openServicesFor(app, serverName) {
  await page(
    app,
    `
    const { state } = await mod('base/state.js');
    (await mod(args[0])).openConnDialog(state.servers.find((s) => s.name === args[1]));`,
    M.editor,
    serverName,
  );
  await waitVisible(app, 'btn-conn-services');
  await byId(app, 'btn-conn-services').click();
  await waitVisible(app, 'services-overlay');
}

// The editor puts the focus into the name field 50 ms after it opens: keys typed into another
// field before then would end up in the name.
async function fillService(app, f) {
  await app.waitFor(() => app.run('return document.activeElement?.id || document.activeElement?.tagName;'), {
    until: (focused) => focused === 'svc-field-name',
    what: 'the name field focused (the element with the focus)',
  });
  if (f.type) await byCss(app, `input[name="svc_type"][value="${f.type}"]`).click();
  for (const [id, key] of [
    ['svc-field-name', 'name'],
    ['svc-field-url', 'url'],
    ['svc-field-host', 'host'],
    ['svc-field-port', 'port'],
    ['svc-field-username', 'username'],
    ['svc-field-notes', 'notes'],
  ]) {
    if (f[key] !== undefined) await typeInto(app, id, f[key]);
  }
  for (const name of f.related ?? []) {
    const value = await app.run(
      `return [...document.querySelectorAll('${RELATED_SERVER_OPTIONS}')]
      .find((o) => o.textContent.endsWith(arguments[0]))?.value;`,
      name,
    );
    await app.run(`document.getElementById('svc-related-select').value = arguments[0];`, value);
    await byId(app, 'btn-svc-related-add').click();
  }
}

const cardNames = (app) => texts(app, '#services-list .service-card-name');

const tests = {
  'services: added with related servers, edited and deleted; one save however fast "저장" is pressed': async (app) => {
    await resetCatalogue(app);
    await seed(app, { groups: [['G1']], servers: [{ name: 'web1', group: 'G1' }, { name: 'db1', group: 'G1' }, { name: 'other' }] });
    await openServicesFor(app, 'web1');
    assert.equal(await text(app, '#services-title'), 'web1 — 서비스 관리');
    await app.waitFor(() => text(app, '#services-list'), { until: (t) => t === '등록된 서비스가 없습니다.', what: 'the empty list' });

    await byId(app, 'btn-service-add').click();
    await waitVisible(app, 'service-edit-overlay');
    assert.equal(await text(app, '#service-edit-title'), '서비스 추가');
    assert.equal(await text(app, '#svc-edit-server-name'), '서버: web1');
    assert.equal(await visible(app, 'svc-group-url'), true);
    assert.equal(await visible(app, 'svc-group-host'), false);
    // The owner is never offered.
    assert.deepEqual(await texts(app, RELATED_SERVER_OPTIONS), ['서버 선택...', 'other', '[G1] db1']);
    await fillService(app, { name: 'Shop', url: 'https://shop.example/a', related: ['db1'] });
    assert.deepEqual(await texts(app, '#svc-related-list .svc-related-name'), ['[G1] db1']);
    assert.deepEqual(await texts(app, RELATED_SERVER_OPTIONS), ['서버 선택...', 'other']);
    // Three presses in one turn of the page: a single service is added.
    await app.run(`const b = document.getElementById('btn-service-edit-save'); b.click(); b.click(); b.click();`);
    await waitHidden(app, 'service-edit-overlay');
    await app.waitFor(() => cardNames(app), { until: (names) => names.join() === 'Shop', what: 'the new card' });
    const [svc, ...more] = await db(app, 'db_get_all_services');
    assert.equal(more.length, 0, 'one service stored');
    assert.deepEqual(svc.related_server_names, ['db1']);

    // Editing to "etc" hides the URL field but keeps and saves what it holds.
    await byCss(app, SERVICE_CARD_BUTTON).click();
    await waitVisible(app, 'service-edit-overlay');
    assert.equal(await text(app, '#service-edit-title'), '서비스 편집');
    await fillService(app, { type: 'etc', notes: 'note 1' });
    assert.equal(await visible(app, 'svc-group-url'), false);
    await byId(app, 'btn-service-edit-save').click();
    await waitHidden(app, 'service-edit-overlay');
    const edited = (await db(app, 'db_get_all_services'))[0];
    assert.equal(edited.service_type, 'etc');
    assert.equal(edited.url, 'https://shop.example/a');
    assert.equal(edited.notes, 'note 1');
    assert.deepEqual(edited.related_server_names, ['db1']);

    // Removing the related row and saving sends an empty list.
    await app.waitFor(() => text(app, '.service-card-notes'), { until: (t) => t === 'note 1', what: 'the redrawn card' });
    await byCss(app, SERVICE_CARD_BUTTON).click();
    await waitVisible(app, 'service-edit-overlay');
    await byCss(app, '#svc-related-list .svc-related-remove').click();
    await byId(app, 'btn-service-edit-save').click();
    await waitHidden(app, 'service-edit-overlay');
    assert.deepEqual((await db(app, 'db_get_all_services'))[0].related_server_ids, []);

    await byCss(app, `${SERVICE_CARD_BUTTON}.danger`).click();
    assert.equal(await confirmPageDialog(app), '"Shop" 서비스를 삭제하시겠습니까?');
    await app.waitFor(() => text(app, '#services-list'), { until: (t) => t === '등록된 서비스가 없습니다.', what: 'the card to go' });
    assert.deepEqual(await db(app, 'db_get_all_services'), []);
    await byId(app, 'services-close').click();
  },

  'service links open through the opener within its scope; javascript: and file: open nothing': async (app) => {
    await resetCatalogue(app);
    const long = `https://long.example/${'a'.repeat(100000)}`;
    await seed(app, {
      servers: [{ name: 'web1' }],
      services: [
        { server: 'web1', name: 'a-ok', url: 'https://ok.example/x?y=1' },
        { server: 'web1', name: 'b-js', url: 'javascript:window.__x=1' },
        { server: 'web1', name: 'c-file', url: 'file:///etc/passwd' },
        { server: 'web1', name: 'd-long', url: long },
      ],
    });
    await takeOpened(app);
    await openServicesFor(app, 'web1');
    await app.waitFor(() => count(app, SERVICE_LINKS), { until: (n) => n === 4, what: 'four links' });
    assert.equal(await count(app, '#services-list a[href]'), 0, 'no link carries an href');
    const links = await app.driver.findElements(By.css(SERVICE_LINKS));
    for (const link of links) await link.click();
    // Requests reach the shell in click order, so once the last link's address is recorded the
    // refused ones before it have been answered too.
    const opened = [];
    await app.waitFor(
      async () => {
        opened.push(...(await takeOpened(app)));
        return opened;
      },
      { until: (seen) => seen.includes(long), what: 'the opener to be asked for the last link (the addresses opened)' },
    );
    assert.deepEqual(opened, ['https://ok.example/x?y=1', long]);
    assert.equal(await app.run('return window.__x;'), null);
    // The long address is cut in its card, with the whole text in the tooltip.
    const cut = await app.run(`const a = [...document.querySelectorAll('${SERVICE_LINKS}')].pop();
      return { wide: a.scrollWidth > a.clientWidth, title: a.title.length, fits: a.closest('.modal').getBoundingClientRect().right <= innerWidth };`);
    assert.deepEqual(cut, { wide: true, title: long.length, fits: true });
    await byId(app, 'services-close').click();
  },

  'service ports of 0, 65536 and text': async (app) => {
    await resetCatalogue(app);
    await seed(app, { servers: [{ name: 'db1' }] });
    await openServicesFor(app, 'db1');
    for (const port of ['65536', 'abc']) {
      await byId(app, 'btn-service-add').click();
      await waitVisible(app, 'service-edit-overlay');
      await fillService(app, { type: 'db', name: `p-${port}`, host: 'h' });
      await app.run(`document.getElementById('svc-field-port').focus();`);
      await byId(app, 'svc-field-port').sendKeys(port);
      await byId(app, 'btn-service-edit-save').click();
      assert.equal(await acceptAlert(app), PORT_ERROR, port);
      assert.equal(await visible(app, 'service-edit-overlay'), true, 'the editor stays open');
      assert.deepEqual(await db(app, 'db_get_all_services'), [], 'nothing stored');
      await byId(app, 'btn-service-edit-cancel').click();
    }
    await byId(app, 'btn-service-add').click();
    await fillService(app, { type: 'db', name: 'zero', host: 'dbhost', port: '0' });
    await byId(app, 'btn-service-edit-save').click();
    await waitHidden(app, 'service-edit-overlay');
    const [svc] = await db(app, 'db_get_all_services');
    assert.equal(svc.port, null);
    await app.waitFor(() => text(app, '.service-card-detail'), { until: (t) => t === 'dbhost', what: 'host alone in the card' });
    await byId(app, 'services-close').click();
  },
};

module.exports = { tests, options: { env: { SKELVANE_DIALOG_ANSWER_FILE: ANSWER_FILE } } };
