// A desktop file manager as the program meets it on the session bus: a tiny GIO program that
// owns org.freedesktop.FileManager1 on the test's private bus and prints, one JSON line each,
// the addresses of every ShowItems call it answers.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { withTimeout, HANG_STOP } = require('./harness');

const FILE_MANAGER_C = `
#include <gio/gio.h>
#include <stdio.h>
static const char *xml =
  "<node><interface name='org.freedesktop.FileManager1'>"
  "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
  "</interface></node>";
static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  GVariant *uris = g_variant_get_child_value(params, 0);
  gchar *text = g_variant_print(uris, FALSE);
  printf("%s\\n", text);
  fflush(stdout);
  g_free(text);
  g_variant_unref(uris);
  g_dbus_method_invocation_return_value(inv, NULL);
}
static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL};
static void on_bus(GDBusConnection *c, const gchar *name, gpointer data) {
  GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(xml, NULL);
  g_dbus_connection_register_object(c, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, NULL, NULL, NULL);
}
static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  printf("ready\\n");
  fflush(stdout);
}
int main(void) {
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, NULL, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}`;

let program = null;
function fileManagerProgram() {
  if (program) return program;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-file-manager-'));
  const exe = path.join(dir, 'file_manager');
  fs.writeFileSync(`${exe}.c`, FILE_MANAGER_C);
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gio-2.0']).toString().trim().split(/\s+/);
  execFileSync('cc', ['-O1', '-o', exe, `${exe}.c`, ...flags], { stdio: 'ignore', timeout: 60000 });
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  program = exe;
  return program;
}

// Starts the file manager; resolves once it owns its name, with `shown` (the address lists of
// the calls so far, each parsed from GVariant text such as ['file:///tmp/a']) and `stop()`.
async function startFileManager() {
  const child = spawn(fileManagerProgram(), [], { stdio: ['ignore', 'pipe', 'ignore'] });
  const shown = [];
  let out = '';
  const ready = new Promise((resolve, reject) => {
    child.on('exit', () => reject(new Error('the file manager ended')));
    child.stdout.on('data', (d) => {
      out += d;
      let newline;
      while ((newline = out.indexOf('\n')) >= 0) {
        const line = out.slice(0, newline);
        out = out.slice(newline + 1);
        if (line === 'ready') resolve();
        else shown.push(JSON.parse(line.replace(/'/g, '"')));
      }
    });
  });
  await withTimeout(ready, HANG_STOP, 'the file manager to own its bus name').catch((e) => {
    e.message += ` (it printed ${JSON.stringify(out)} after ${shown.length} lines)`;
    throw e;
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await withTimeout(ended, HANG_STOP, 'the file manager to end');
  };
  return { shown, stop };
}

module.exports = { startFileManager };
