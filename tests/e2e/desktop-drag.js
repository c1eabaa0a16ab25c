// Drags files from the desktop onto the program's window, as a file manager does: a tiny GTK
// window offers the files as text/uri-list, and xdotool moves the real pointer from it onto the
// window (at 0,0 without a window manager) in small steps past GTK's drag threshold.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { sleep, withTimeout, HANG_STOP } = require('./harness');

// The paths come from a file, one per line as raw bytes, so a path need not be UTF-8.
const DRAG_SOURCE_C = `
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
static gchar **uris;
static void on_get(GtkWidget *w, GdkDragContext *c, GtkSelectionData *d, guint i, guint t, gpointer p) {
  gtk_selection_data_set_uris(d, uris);
}
static void on_end(GtkWidget *w, GdkDragContext *c, gpointer p) {
  puts("drag-end");
  fflush(stdout);
}
static gboolean on_mapped(GtkWidget *w, GdkEvent *e, gpointer p) {
  puts("mapped");
  fflush(stdout);
  return FALSE;
}
int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  gchar *text = NULL;
  gsize size = 0;
  g_file_get_contents(argv[1], &text, &size, NULL);
  gchar **paths = g_strsplit(text ? text : "", "\\n", -1);
  guint n = g_strv_length(paths), k = 0;
  uris = g_new0(gchar *, n + 1);
  for (guint i = 0; i < n; i++) if (*paths[i]) uris[k++] = g_filename_to_uri(paths[i], NULL, NULL);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 60, 60);
  gtk_window_move(GTK_WINDOW(win), atoi(argv[2]), atoi(argv[3]));
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}`;

function xdotool(...args) {
  execFileSync('xdotool', args.map(String), { stdio: 'ignore', timeout: 60000 });
}

let program = null;
function dragSourceProgram() {
  if (program) return program;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-drag-'));
  const exe = path.join(dir, 'drag_source');
  fs.writeFileSync(`${exe}.c`, DRAG_SOURCE_C);
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0']).toString().trim().split(/\s+/);
  execFileSync('cc', ['-O1', '-o', exe, `${exe}.c`, ...flags], { stdio: 'ignore', timeout: 60000 });
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  program = { exe, dir };
  return program;
}

// Starts the source window offering `files` (strings or Buffers), its corner at (x, y). The
// child's `said(word)` resolves once it has printed `word`: "mapped" once its window shows,
// "drag-end" once its drag has ended.
let lists = 0;
function spawnDragSource(files, x, y) {
  const { exe, dir } = dragSourceProgram();
  const list = path.join(dir, `paths-${++lists}`);
  fs.writeFileSync(list, Buffer.concat(files.map((f) => Buffer.concat([Buffer.from(f), Buffer.from('\n')]))));
  const child = spawn(exe, [list, x, y], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  const waiting = [];
  child.stdout.on('data', (d) => {
    out += d;
    for (const w of waiting) if (out.includes(w.word)) w.resolve();
  });
  child.said = (word, what) =>
    withTimeout(
      new Promise((resolve) => {
        waiting.push({ word, resolve });
        if (out.includes(word)) resolve();
      }),
      HANG_STOP,
      what,
    ).catch((e) => {
      e.message += ` (it printed ${JSON.stringify(out)}${child.exitCode !== null || child.signalCode ? ', and ended' : ''})`;
      throw e;
    });
  return child;
}

// Presses the button at (sx, sy) after `settleMs` and moves the pointer to (tx, ty) in `steps`
// moves `gapMs` apart; the button stays down.
async function pressAndMove([sx, sy], [tx, ty], { steps, gapMs, settleMs }) {
  xdotool('mousemove', Math.round(sx), Math.round(sy));
  await sleep(settleMs);
  xdotool('mousedown', 1);
  for (let i = 1; i <= steps; i++) {
    xdotool('mousemove', Math.round(sx + ((tx - sx) * i) / steps), Math.round(sy + ((ty - sy) * i) / steps));
    await sleep(gapMs);
  }
}

// A drag in the window as a quick hand makes it, from (sx, sy) to (tx, ty): 15 moves 40 ms apart,
// a pause over the target, the release.
async function handDrag(from, to) {
  await pressAndMove(from, to, { steps: 15, gapMs: 40, settleMs: 60 });
  await sleep(400);
  xdotool('mouseup', 1);
}

// Drags `files` from a source window at (sx, sy) to (tx, ty) and lets go there (`release`
// true) or back outside the window; resolves once the source says its drag has ended (after
// the target has taken a drop).
async function dragFiles(files, [sx, sy], [tx, ty], release = true) {
  const source = spawnDragSource(files, sx - 30, sy - 30);
  const ended = source.said('drag-end', 'the drag source to end its drag');
  ended.catch(() => {}); // awaited after the release
  try {
    await source.said('mapped', 'the drag source window to show');
    await pressAndMove([sx, sy], [tx, ty], { steps: 12, gapMs: 50, settleMs: 100 });
    await sleep(400);
    xdotool('mousemove', tx + 5, ty + 5);
    await sleep(400);
    if (!release) {
      xdotool('mousemove', sx, sy); // back out of the window, then let go outside it
      await sleep(400);
    }
    xdotool('mouseup', 1);
    await ended;
  } finally {
    source.kill('SIGKILL');
  }
}

module.exports = { dragFiles, handDrag, spawnDragSource, xdotool };
