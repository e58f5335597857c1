// Writes the page as one HTML file that works when opened from disk: its style and its script
// written into it, the workers' script (the zip reader, the readings' loader and worker.js) as
// text the page starts its workers from, and the readings' WebAssembly as base64, which the page
// compiles itself. Its content policy allows those and nothing else: no request at all.
//
//   node make_one_file.mjs PAGE_DIR OUT_FILE
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';

const [pageDir, outFile] = process.argv.slice(2);
if (!pageDir || !outFile) {
  console.error('usage: node make_one_file.mjs PAGE_DIR OUT_FILE');
  process.exit(2);
}

const read = (name) => fs.readFileSync(path.join(pageDir, name), 'utf8');

// Text inside a script or style element ends at the first "</script" or "</style"; "<!--" can
// change how the rest is parsed. None of the sources holds either: say so if one ever does.
function embeddable(name, text) {
  if (/<\/(script|style)|<!--/i.test(text)) {
    console.error(`make_one_file: ${name} holds text that cannot stand inside an HTML element`);
    process.exit(1);
  }
  return text;
}

const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const style = embeddable('page.css', read('page.css'));
const script = embeddable('page.js', read('page.js'));
// worker.js in a function of its own, so that its 'use strict' stays a directive after the
// scripts before it.
const workerSource = embeddable('the workers\' script',
  [read('vendor/fflate.js'), read('corvane.js'), `(() => {\n${read('worker.js')}\n})();`].join('\n'));
const wasm = fs.readFileSync(path.join(pageDir, 'corvane.wasm')).toString('base64');

const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  `style-src ${hash(style)}`,
  'img-src data:',
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

let html = read('index.html');
function swap(from, to) {
  if (!html.includes(from)) {
    console.error(`make_one_file: index.html no longer holds ${from}`);
    process.exit(1);
  }
  html = html.replace(from, () => to);
}
swap(html.match(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/)?.[0] ?? '<meta http-equiv="Content-Security-Policy"',
  `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
swap('<link rel="stylesheet" href="page.css">', `<style>${style}</style>`);
swap('<script src="page.js"></script>',
  `<script type="text/plain" id="corvane-worker">${workerSource}</script>\n` +
  `<script type="text/plain" id="corvane-wasm">${wasm}</script>\n` +
  `<script>${script}</script>`);

fs.mkdirSync(path.dirname(outFile), { recursive: true });
fs.writeFileSync(outFile, html);
