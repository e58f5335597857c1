// The page's main thread: takes the files dropped or chosen, hands them to one worker per
// processor in the order given, and shows the verdicts as they come. It never reads a package
// itself, so it stays responsive whatever the files hold.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  // The bound of corvane-scan's --max-entry-size: a file or an entry over it is a verdict, not
  // a tab that runs out of memory.
  const bound = Number(params.get('max-entry-size')) > 0 ? Number(params.get('max-entry-size')) : 512 * 1024 * 1024;
  // One worker per processor but the one the page itself runs on.
  const workerCount = Math.max(1, Math.min(Number(params.get('workers')) || (navigator.hardwareConcurrency || 2) - 1, 16));

  const $ = (id) => document.getElementById(id);
  const body = document.querySelector('#results tbody');

  // Every verdict of this session, in the order given: a file's items, then an archive's
  // entries in the archive's order.
  let records = [];
  let nextJob = 0;
  let pending = 0;
  const queue = [];
  const idle = [];
  const workers = [];
  const kinds = new Set();

  const verdictText = { ok: 'OK', problem: 'problem', 'io-error': 'I/O error' };

  // Each worker has two files in hand, so that it starts the next as soon as it is done with one,
  // without waiting for this thread to hand it over. A slot is a worker with room for one more.
  const inHand = 2;

  // The page made one file carries the workers' script and the readings in itself (see
  // make_one_file.mjs); served, they are files beside it.
  const workerSource = document.getElementById('corvane-worker');
  const workerScript = workerSource
    ? URL.createObjectURL(new Blob([workerSource.textContent], { type: 'text/javascript' }))
    : 'worker.js';

  // The readings, compiled once here for every worker (or null: each worker then loads them).
  let readings = null;
  async function compileReadings() {
    const inline = document.getElementById('corvane-wasm');
    if (inline) return WebAssembly.compile(Uint8Array.from(atob(inline.textContent.trim()), (c) => c.charCodeAt(0)));
    try {
      return await WebAssembly.compileStreaming(fetch('corvane.wasm'));
    } catch {
      // A host that does not say application/wasm.
      return WebAssembly.compile(await (await fetch('corvane.wasm')).arrayBuffer());
    }
  }

  function newWorker() {
    const worker = new Worker(workerScript);
    worker.postMessage({ compiled: readings });
    worker.jobs = [];  // handed over and not done
    worker.done = [];  // done, their verdicts not yet here (a worker sends them in batches)
    worker.onmessage = (event) => {
      if (event.data.batch) arrived(worker, event.data);
      else finished(worker, event.data.done);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failed(worker, event.message || 'the worker stopped');
    };
    for (let i = 0; i < inHand; i++) idle.push(worker);
    return worker;
  }

  function startWorkers() {
    for (let i = 0; i < workerCount; i++) workers.push(newWorker());
  }

  // Handing a chosen file to a worker costs this thread a call to the browser for the file's size
  // and date (half a millisecond, three times that while the workers read), unless the file was
  // measured before. The files are measured in the order given, in turns of 20 ms between the
  // workers' messages, and handed over once measured, so that a worker done with a file gets the
  // next without waiting for a measurement.
  const toMeasure = [];
  let measuredUpTo = 0;
  let measuring = false;
  const turns = new MessageChannel();
  turns.port1.onmessage = measureTurn;
  function measureAhead() {
    if (measuring || measuredUpTo === toMeasure.length) return;
    measuring = true;
    turns.port2.postMessage(null);
  }
  function measureTurn() {
    measuring = false;
    const end = performance.now() + 20;
    while (measuredUpTo < toMeasure.length && performance.now() < end) {
      const job = toMeasure[measuredUpTo++];
      void job.file.size;
      job.measured = true;
    }
    if (measuredUpTo === toMeasure.length) {
      toMeasure.length = 0;
      measuredUpTo = 0;
    }
    dispatch();
    measureAhead();
  }

  function dispatch() {
    while (idle.length && queue.length && queue[0].measured) {
      const worker = idle.shift();
      const job = queue.shift();
      worker.jobs.push(job);
      worker.postMessage({ id: job.id, path: job.path, file: job.file, bound, uexp: job.uexp });
    }
  }

  function finished(worker, id) {
    const at = worker.jobs.findIndex((job) => job.id === id);
    worker.done.push(...worker.jobs.splice(at, 1));
    idle.push(worker);
    dispatch();
    // With nothing more for it now, the worker sends the verdicts it holds.
    if (!worker.jobs.length) worker.postMessage({ flush: true });
  }

  // A worker's batch: one Blob of lines, and for each job its verdicts, each with its line's
  // place in the Blob.
  function arrived(worker, { batch, jobs }) {
    for (const { id, results } of jobs) {
      worker.done = worker.done.filter((job) => job.id !== id);
      place(id, results.map(({ start, end, counted, view }) => ({ line: { blob: batch, start, end }, counted, view })));
    }
  }

  function failed(worker, message) {
    const [running, ...waiting] = worker.jobs;
    worker.terminate();
    for (let i = idle.indexOf(worker); i !== -1; i = idle.indexOf(worker)) idle.splice(i, 1);
    workers[workers.indexOf(worker)] = newWorker();
    // The verdicts of the jobs it had done went with it: those jobs are checked again.
    queue.unshift(...worker.done, ...waiting);
    if (running) {
      // The worker died on this file (out of memory, say): the file is unreadable here, in the
      // form corvane-scan gives an unreadable file.
      const item = { path: running.path, size: null, version: null, licensee: null, verdict: 'io-error', text: message, findings: [] };
      const view = { path: running.path, verdict: 'io-error', text: message, note: null, generation: null, version: null, licensee: null, findings: 0, more: 0, kinds: [] };
      const line = new Blob([JSON.stringify(item) + '\n']);
      place(running.id, [{ line: { blob: line, start: 0, end: line.size }, counted: 2, view }]);
    }
    dispatch();
  }

  function place(id, results) {
    for (const [entry, result] of results.entries()) {
      const record = { id, entry, ...result };
      records.push(record);
      for (const kind of record.view.kinds) kinds.add(kind);
    }
    pending--;
    scheduleRender();
  }

  // While files are being checked, a redraw every quarter of a second, however many verdicts
  // arrive in it: the browser lays the whole table out again after each. The last verdict is
  // drawn in the next frame.
  const redrawEvery = 250;
  let renderScheduled = false;
  let lastRender = 0;
  function scheduleRender() {
    if (renderScheduled) return;
    renderScheduled = true;
    const wait = pending ? Math.max(0, lastRender + redrawEvery - performance.now()) : 0;
    setTimeout(() => requestAnimationFrame(() => {
      renderScheduled = false;
      render();
    }), wait);
  }

  // A package of the fourth or fifth generation may be split in two files of one name: the
  // .uasset (or .umap) and the .uexp beside it are checked as one package, under the .uasset's
  // path, as corvane-scan checks them when both are named; a .uexp whose package is not among
  // the files chosen gets a verdict of its own.
  const endsWith = (path, suffix) => path.toLowerCase().endsWith(suffix);
  const isUexp = (path) => endsWith(path, '.uexp');
  const isSplitPackage = (path) => endsWith(path, '.uasset') || endsWith(path, '.umap');
  function uexpPathOf(path) {
    const dot = path.lastIndexOf('.');
    const upper = dot >= 0 && /[A-Z]/.test(path.charAt(dot + 1));
    return path.slice(0, dot) + (upper ? '.UEXP' : '.uexp');
  }
  function packageBeside(path, chosen) {
    const stem = path.slice(0, -5);
    const upper = /[A-Z]/.test(path.charAt(path.length - 4));
    const order = upper ? ['.UASSET', '.UMAP', '.uasset', '.umap'] : ['.uasset', '.umap', '.UASSET', '.UMAP'];
    return order.map((extension) => stem + extension).find((candidate) => chosen.has(candidate));
  }

  // Paths already given a verdict, and those named again (corvane-scan's "duplicates").
  const seen = new Set();
  let duplicates = 0;

  let offered = 0;  // files handed to the page, duplicates and .uexp files checked with their package too

  function add(files) {
    offered += files.length;
    const chosen = new Map(files.map(({ path, file }) => [path, file]));
    for (let { path, file } of files) {
      if (isUexp(path)) {
        const beside = packageBeside(path, chosen);
        if (beside) {
          path = beside;
          file = chosen.get(beside);
        }
      }
      if (seen.has(path)) {
        duplicates++;
        continue;
      }
      seen.add(path);
      let uexp = { state: 0, size: 0 };
      if (isSplitPackage(path)) {
        const companion = chosen.get(uexpPathOf(path));
        uexp = companion ? { state: 2, size: companion.size } : { state: 1, size: 0 };
      }
      const job = { id: nextJob++, path, file, uexp, measured: false };
      queue.push(job);
      toMeasure.push(job);
      pending++;
    }
    render();
    measureTurn();
  }

  // The files of a drop, folders walked, in the order the browser gives them, sorted by path
  // within a folder as corvane-scan walks a directory.
  async function filesOfDrop(items) {
    const out = [];
    const walk = async (entry, prefix) => {
      if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        out.push({ path: prefix + entry.name, file });
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        const children = [];
        for (;;) {
          const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
          if (!batch.length) break;
          children.push(...batch);
        }
        children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
        for (const child of children) await walk(child, prefix + entry.name + '/');
      }
    };
    const entries = [...items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
    for (const entry of entries) await walk(entry, '');
    return out;
  }

  function filesOfInput(list) {
    return [...list].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
  }

  // What the filters and the order chosen let through, in that order.
  function shownRecords() {
    const verdict = $('filter-verdict').value;
    const kind = $('filter-kind').value;
    const sort = $('sort').value;
    const list = records.filter((record) => {
      const view = record.view;
      if (verdict === 'findings' && !(record.counted & 4)) return false;
      if (verdict && verdict !== 'findings' && view.verdict !== verdict) return false;
      if (kind && !view.kinds.includes(kind)) return false;
      return true;
    });
    const given = (a, b) => a.id - b.id || a.entry - b.entry;
    const order = {
      order: given,
      path: (a, b) => (a.view.path < b.view.path ? -1 : a.view.path > b.view.path ? 1 : given(a, b)),
      verdict: (a, b) => rank(a) - rank(b) || given(a, b),
      findings: (a, b) => b.view.findings + b.view.more - (a.view.findings + a.view.more) || given(a, b),
    }[sort];
    return list.sort(order);
  }

  function rank(record) {
    return { problem: 0, 'io-error': 1, ok: 2 }[record.view.verdict] ?? 3;
  }

  function cell(text, className) {
    const td = document.createElement('td');
    if (className) td.className = className;
    td.textContent = text;
    return td;
  }

  // The later generations' readings name theirs; the first two share one layout (file
  // versions 61 to 177), which the check reads.
  function generationOf(view) {
    if (view.generation !== null) return String(view.generation);
    return view.version === null || view.version === undefined ? '—' : '1 or 2';
  }

  function versionOf(view) {
    if (view.version === null || view.version === undefined) return '—';
    return view.version + '/' + view.licensee;
  }

  // A row's findings are read from its line only when the row is opened.
  async function openFindings(record) {
    if (!record.item) record.item = JSON.parse(await lineOf(record).text());
  }

  function findingsRow(item) {
    const tr = document.createElement('tr');
    tr.className = 'findings';
    const td = document.createElement('td');
    td.colSpan = 5;
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    for (const title of ['Place', 'Value', 'Bound', 'Message']) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = title;
      head.appendChild(th);
    }
    const rows = table.createTBody();
    for (const finding of item.findings) {
      const row = rows.insertRow();
      const index = finding.index === null ? '' : '[' + finding.index + ']';
      const field = finding.field === null ? '' : '.' + finding.field;
      row.appendChild(cell(finding.table + index + field + ' at 0x' + finding.offset.toString(16).toUpperCase().padStart(8, '0')));
      row.appendChild(cell(String(finding.value)));
      row.appendChild(cell(finding.bound === null ? '—' : String(finding.bound)));
      row.appendChild(cell(finding.message));
    }
    if (item.more) {
      const row = rows.insertRow();
      const more = cell(item.more + ' more findings not kept');
      more.colSpan = 4;
      row.appendChild(more);
    }
    td.appendChild(table);
    tr.appendChild(td);
    return tr;
  }

  // Rows drawn at once: a redraw costs the same whether a thousand files were given or a
  // hundred thousand; the button under the table draws more.
  const rowsPerPage = 1000;
  let rowsShown = rowsPerPage;

  // A record's row, made once and again only when it is opened or closed.
  function rowOf(record) {
    if (record.row && record.rowOpen === Boolean(record.open)) return record.row;
    const view = record.view;
    const tr = document.createElement('tr');
    tr.className = 'file';
    const path = cell('', 'path');
    if (view.findings) {
      const toggle = document.createElement('button');
      toggle.type = 'button';
      toggle.textContent = (record.open ? '▾ ' : '▸ ') + view.path;
      toggle.setAttribute('aria-expanded', record.open ? 'true' : 'false');
      toggle.addEventListener('click', async () => {
        record.open = !record.open;
        if (record.open) await openFindings(record);
        render();
        const again = [...body.querySelectorAll('tr.file button')].find((b) => b.record === record);
        if (again) again.focus();
      });
      toggle.record = record;
      path.appendChild(toggle);
    } else {
      path.textContent = view.path;
    }
    tr.appendChild(path);
    const verdict = cell(verdictText[view.verdict] || view.verdict, 'verdict ' + view.verdict);
    if (view.text) {
      const text = document.createElement('span');
      text.className = 'text';
      text.textContent = view.text;
      verdict.appendChild(text);
    }
    if (view.note) {
      const note = document.createElement('span');
      note.className = 'note';
      note.textContent = view.note;
      verdict.appendChild(note);
    }
    tr.appendChild(verdict);
    tr.appendChild(cell(generationOf(view)));
    tr.appendChild(cell(versionOf(view)));
    tr.appendChild(cell(String(view.findings) + (view.more ? '+' : '')));
    record.row = tr;
    record.rowOpen = Boolean(record.open);
    return tr;
  }

  // The rows shown, in their order: rows already in the table stay where they are when they
  // need not move, so that a redraw lays out only what is new.
  function placeRows(rows) {
    let at = body.firstChild;
    for (const row of rows) {
      if (row === at) {
        at = at.nextSibling;
      } else {
        body.insertBefore(row, at);
      }
    }
    while (at) {
      const next = at.nextSibling;
      at.remove();
      at = next;
    }
  }

  function render() {
    lastRender = performance.now();
    const shown = shownRecords();
    const rows = [];
    for (const record of shown.slice(0, rowsShown)) {
      rows.push(rowOf(record));
      if (record.open && record.item) {
        if (!record.findingsRow) record.findingsRow = findingsRow(record.item);
        rows.push(record.findingsRow);
      }
    }
    placeRows(rows);
    const more = $('more');
    more.hidden = shown.length <= rowsShown;
    more.textContent = `Show ${Math.min(rowsPerPage, shown.length - rowsShown)} more of ${shown.length - rowsShown} rows not shown`;

    const select = $('filter-kind');
    const chosen = select.value;
    const known = [...select.options].map((option) => option.value);
    for (const kind of [...kinds].sort()) {
      if (!known.includes(kind)) select.add(new Option(kind, kind));
    }
    select.value = chosen;

    const tally = summary();
    const checked = tally.files;
    $('status').textContent = checked === 0 && pending === 0
      ? 'No files checked yet.'
      : `${checked} files checked, ${tally.passed} passed, ${tally.problems} with problems, ${tally.unreadable} unreadable, ${tally.with_findings} with findings` +
        (pending ? ` — ${pending} still being checked` : '');
    $('download').disabled = pending > 0 || records.length === 0;
    $('clear').disabled = pending > 0 || records.length === 0;
    document.body.dataset.state = pending ? 'checking' : 'done';
  }

  // The summary corvane-scan --format=json ends with, for the files of this page.
  function summary() {
    const tally = { files: 0, passed: 0, problems: 0, unreadable: 0, with_findings: 0 };
    for (const { counted } of records) {
      tally.files++;
      if (counted & 4) tally.with_findings++;
      const kind = counted & 3;
      if (kind === 0) tally.passed++;
      else if (kind === 1) tally.problems++;
      else tally.unreadable++;
    }
    return tally;
  }

  // A record's line: its part of the batch it came in.
  function lineOf(record) {
    const { blob, start, end } = record.line;
    return blob.slice(start, end);
  }

  function recordsGiven() {
    return [...records].sort((a, b) => a.id - b.id || a.entry - b.entry);
  }

  // Byte for byte what corvane-scan --deep --format=json writes for the same files, as a Blob
  // made of the batches' parts, lines that follow each other in one batch taken as one part.
  function jsonBlob() {
    const parts = [];
    let last = null;
    for (const { line } of recordsGiven()) {
      if (last && last.blob === line.blob && last.end === line.start) {
        last.end = line.end;
      } else {
        last = { ...line };
        parts.push(last);
      }
    }
    return new Blob([...parts.map(({ blob, start, end }) => blob.slice(start, end)), summaryLine()], { type: 'application/jsonl' });
  }

  // The lines in the order given, the summary's last.
  function lineBlobs() {
    return [...recordsGiven().map(lineOf), summaryLine()];
  }

  function summaryLine() {
    const tally = summary();
    const line = JSON.stringify({
      summary: {
        files: tally.files,
        passed: tally.passed,
        problems: tally.problems,
        unreadable: tally.unreadable,
        with_findings: tally.with_findings,
        unlisted_directories: 0,
        skipped_duplicates: duplicates,
        skipped_links_to_directories: 0,
        skipped_broken_links: 0,
        skipped_link_loops: 0,
        skipped_special_files: 0,
        skipped_excluded: 0,
        interrupted: false,
      },
    });
    return new Blob([line + '\n']);
  }

  function download() {
    const blob = jsonBlob();
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = 'corvane.jsonl';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const items = event.dataTransfer.items;
    add(items && items.length && items[0].webkitGetAsEntry ? await filesOfDrop(items) : filesOfInput(event.dataTransfer.files));
  });
  drop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      $('choose-files').click();
    }
  });
  for (const id of ['choose-files', 'choose-folder']) {
    $(id).addEventListener('change', (event) => {
      add(filesOfInput(event.target.files));
      event.target.value = '';
    });
  }
  for (const id of ['filter-verdict', 'filter-kind', 'sort']) {
    $(id).addEventListener('change', () => {
      rowsShown = rowsPerPage;
      render();
    });
  }
  $('more').addEventListener('click', () => {
    rowsShown += rowsPerPage;
    render();
  });
  $('download').addEventListener('click', download);
  $('clear').addEventListener('click', () => {
    records = [];
    kinds.clear();
    seen.clear();
    duplicates = 0;
    render();
  });

  // For the tests and for anyone who wants the lines without a download.
  window.corvane = {
    jsonLines: () => jsonBlob().text(),
    lineBlobs,
    summary,
    get offered() { return offered; },
    get pending() { return pending; },
    get settled() { return pending === 0 && !renderScheduled; },
  };

  render();
  compileReadings().catch(() => null).then((compiled) => {
    readings = compiled;
    startWorkers();
    dispatch();
  });
})();
