// The web page in headless Chromium (Debian's), driven through the DevTools
// protocol, as a person would use it: screenshots of what the page shows,
// keys typed on the page.
//
//   node web_page_test.mjs show|budgets|failure|stars|served|picture PAGE_DIR [REFERENCE | PNG]
//
//   show      the notice at 6 s is the program's own rendering of that screen,
//             cell by cell, on a 4:3 picture centred on black, refitted when
//             the page shrinks; Alt+Enter during the notice's wait switches
//             full screen and leaves the notice up; Shift alone ends the
//             notice's wait; a key ends the intro; the star field moves in
//             black and greys; Alt+Enter and a double-click switch full screen
//             and are no keys; a key brings the exit notice, which Alt+Enter
//             does not end; the last key ends the show on a cleared
//             screen with an offer to run it again, which a click takes, and
//             there an Alt tapped alone ends the notice's wait; no
//             page error, no request beyond the page's own files, nothing
//             stored.
//   budgets   the page's weight, the time from the load event to the first
//             panel, and the main thread's busy share while the notice waits.
//   failure   a page whose canvas cannot draw shows the failure's one line,
//             and a key runs the show again;
//             a canvas that breaks during the show, after a key has let the
//             page sound, ends it with one 2000 Hz square beep of a clock
//             tick, and the failure's line.
//   stars     on pages of 400x300, 640x480, 1280x960 and 1920x1440, every lit
//             pixel of a star-field frame is seen, at least as bright, where
//             the picture's fit puts it: below 640 device pixels the page
//             shrinks the picture brightest-wins, above it enlarges it sharply
//             (itself on a canvas of the page's size up to 2 million device
//             pixels, through the browser beyond); a frame is held still for
//             the comparison by stopping the page's clock and timers.
//   served    over HTTP the browser asks for nothing but the page's own
//             files (no /favicon.ico); the page holds the project's icon and
//             a description.
//   picture   writes the README's picture of the page to PNG: the complete
//             notice in a wide browser window.
//
// REFERENCE is the web_reference tool of a native build: the screens the show
// draws, rendered through the console's font. VELMORANDISTREL_BROWSER=firefox
// runs show, failure and stars in Firefox instead (budgets reads Chromium's own
// metrics). Exits 77 (skipped) when the browser or puppeteer-core is missing.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {decodePng} from './png.mjs';

const SKIPPED = 77;
const VIEWPORT = {width: 1280, height: 960};
const PICTURE = {width: 640, height: 350};
const CELL = {width: 8, height: 14};
const STAR_COLOURS = new Set([0x000000, 0x555555, 0xaaaaaa, 0xffffff]);
// A page on which the canvas holds the 640x350 picture itself, for the browser to enlarge.
const PICTURE_PAGE = {width: 1920, height: 1440};
const BUDGET = {bytes: 512 * 1024, firstPanelMs: 300, busyShare: 0.01};
const BROWSER = process.env.VELMORANDISTREL_BROWSER || 'chromium';
const CHROMIUM = process.env.VELMORANDISTREL_CHROMIUM || '/usr/bin/chromium';
const FIREFOX = process.env.VELMORANDISTREL_FIREFOX || '/usr/bin/firefox-esr';

class Failed extends Error {}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Folders of the browser's profile and the reference screens, removed at the end.
const scratch = [];
function scratchFolder(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  scratch.push(folder);
  return folder;
}

async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (error) {
    console.log(`skipped: puppeteer-core is not installed (scripts/install-dependencies check): ${error.message}`);
    process.exit(SKIPPED);
  }
}

// The browser: Debian's Chromium, or with VELMORANDISTREL_BROWSER=firefox
// Debian's Firefox (through WebDriver BiDi). Never a downloaded browser.
async function launch(puppeteer) {
  const executable = BROWSER === 'firefox' ? FIREFOX : CHROMIUM;
  if (!fs.existsSync(executable)) {
    console.log(`skipped: no ${BROWSER} at ${executable}`);
    process.exit(SKIPPED);
  }
  const profile = scratchFolder('velmorandistrel-web-');
  const defaultViewport = {...VIEWPORT, deviceScaleFactor: 1};
  if (BROWSER === 'firefox') {
    return puppeteer.launch({browser: 'firefox', executablePath: executable, headless: true, defaultViewport,
      userDataDir: profile});
  }
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--mute-audio',
    `--window-size=${VIEWPORT.width},${VIEWPORT.height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // root has no sandbox to drop into
  return puppeteer.launch({executablePath: executable, headless: false, args, defaultViewport, userDataDir: profile});
}

// Everything the page does that it must not: errors, requests beyond its files.
function watch(page, pageDir) {
  const faults = [];
  const files = new Set();
  const own = pathToFileURL(pageDir).href + '/';
  page.on('pageerror', (error) => faults.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') faults.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith('data:')) return;
    if (url.startsWith(own)) {
      files.add(fileURLToPath(url));
    } else {
      faults.push(`request beyond the page's own files: ${url}`);
    }
  });
  return {faults, files};
}

function readReferences(reference) {
  const folder = scratchFolder('velmorandistrel-reference-');
  execFileSync(reference, [folder], {stdio: 'inherit', timeout: 60000});
  const screens = {};
  for (const name of ['start', 'intro', 'exit']) {
    const rgb = fs.readFileSync(path.join(folder, `${name}.rgb`));
    const pixels = new Uint32Array(PICTURE.width * PICTURE.height);
    for (let i = 0; i < pixels.length; ++i) pixels[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    screens[name] = pixels;
  }
  return screens;
}

// Where an element lies, in the screenshot's pixels (device pixels).
async function rectOf(page, selector) {
  return page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    return {x: r.x * ratio, y: r.y * ratio, width: r.width * ratio, height: r.height * ratio};
  });
}

const canvasRect = (page) => rectOf(page, '#screen');

async function screenshot(page) {
  return decodePng(await page.screenshot({type: 'png'}));
}

// The screenshot's colour at the centre of each picture pixel: what the page
// shows of the 640x350 picture at the canvas's size.
function pictureSeen(shot, rect) {
  const seen = new Uint32Array(PICTURE.width * PICTURE.height);
  for (let y = 0; y < PICTURE.height; ++y) {
    const row = Math.floor(rect.y + (y + 0.5) * rect.height / PICTURE.height);
    for (let x = 0; x < PICTURE.width; ++x) {
      const column = Math.floor(rect.x + (x + 0.5) * rect.width / PICTURE.width);
      seen[y * PICTURE.width + x] = shot.pixel(column, row);
    }
  }
  return seen;
}

// The text cells (row and column, 1-based) whose pixels differ from the reference's.
function differingCells(seen, expected) {
  const cells = [];
  for (let row = 0; row < 25; ++row) {
    for (let column = 0; column < 80; ++column) {
      let same = true;
      for (let y = 0; y < CELL.height && same; ++y) {
        const at = (row * CELL.height + y) * PICTURE.width + column * CELL.width;
        for (let x = 0; x < CELL.width; ++x) same &&= seen[at + x] === expected[at + x];
      }
      if (!same) cells.push(`${row + 1}:${column + 1}`);
    }
  }
  return cells;
}

function save(shot, name) {
  const file = path.resolve(`web_page_${name}.ppm`);
  const header = Buffer.from(`P6\n${shot.width} ${shot.height}\n255\n`);
  const body = Buffer.alloc(shot.width * shot.height * 3);
  for (let i = 0; i < shot.width * shot.height; ++i) {
    const p = shot.pixels[i];
    body[3 * i] = p >> 16; body[3 * i + 1] = (p >> 8) & 255; body[3 * i + 2] = p & 255;
  }
  fs.writeFileSync(file, Buffer.concat([header, body]));
  return file;
}

async function waitFor(page, what, condition, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const shot = await screenshot(page);
    const rect = await canvasRect(page);
    if (condition(shot, rect)) return {shot, rect};
    if (Date.now() > deadline) throw new Failed(`${what} never showed; the last screen is ${save(shot, what.replace(/ /g, '_'))}`);
    await sleep(150);
  }
}

const shows = (expected) => (shot, rect) => differingCells(pictureSeen(shot, rect), expected).length === 0;

// The colours inside rect, leaving out what lies under `over` (the page's own message).
function coloursIn(shot, rect, over = {x: 0, y: 0, width: 0, height: 0}) {
  const colours = new Set();
  for (let y = Math.ceil(rect.y); y < Math.floor(rect.y + rect.height); ++y) {
    for (let x = Math.ceil(rect.x); x < Math.floor(rect.x + rect.width); ++x) {
      const covered = x >= over.x && x < over.x + over.width && y >= over.y && y < over.y + over.height;
      if (!covered) colours.add(shot.pixel(x, y));
    }
  }
  return colours;
}

const isStarField = (shot, rect) => {
  const colours = coloursIn(shot, rect);
  return [...colours].every((c) => STAR_COLOURS.has(c)) && colours.size > 1;
};

// 4:3 within a pixel, centred on black (within a page pixel of `ratio`
// device pixels), and as large as the page allows: it fills the page's width
// or height, or is a whole multiple of 350 lines.
function checkFit(shot, rect, ratio = 1) {
  const page = {width: shot.width, height: shot.height};
  const where = `${JSON.stringify(rect)} on a ${page.width}x${page.height} page`;
  if (Math.abs(rect.width - rect.height * 4 / 3) > 1) throw new Failed(`the picture is not 4:3: ${where}`);
  const left = rect.x, right = page.width - rect.x - rect.width;
  const top = rect.y, bottom = page.height - rect.y - rect.height;
  if (Math.abs(left - right) > ratio || Math.abs(top - bottom) > ratio) {
    throw new Failed(`the picture is not centred: ${where}`);
  }
  const fills = Math.abs(rect.width - page.width) <= 1 || Math.abs(rect.height - page.height) <= 1;
  if (!fills && !(rect.height >= 2 * PICTURE.height && rect.height % PICTURE.height === 0)) {
    throw new Failed(`the picture is smaller than the page allows: ${where}`);
  }
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const inside = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
      if (!inside && shot.pixel(x, y) !== 0) {
        throw new Failed(`not black outside the picture at ${x},${y} (${shot.pixel(x, y).toString(16)}): ${where}; ` +
          `the screen is ${save(shot, 'outside')}`);
      }
    }
  }
}

function checkNoticeMatches(shot, rect, expected, what) {
  const cells = differingCells(pictureSeen(shot, rect), expected);
  if (cells.length > 0) {
    throw new Failed(`${what}: ${cells.length} cells differ from the program's own rendering ` +
      `(${cells.slice(0, 12).join(' ')}); the screen is ${save(shot, what.replace(/ /g, '_'))}`);
  }
}

async function showScenario(browser, pageDir, references) {
  const page = await browser.newPage();
  const watched = watch(page, pageDir);
  await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, {waitUntil: 'load'});
  const started = Date.now();

  await waitFor(page, 'the first panel', (shot, rect) => coloursIn(shot, rect).size > 1, 5000);
  await sleep(Math.max(0, 6000 - (Date.now() - started)));
  const notice = {shot: await screenshot(page), rect: await canvasRect(page)};
  checkFit(notice.shot, notice.rect);
  checkNoticeMatches(notice.shot, notice.rect, references.start, 'the notice at 6 s');
  console.log(`the notice at 6 s matches, cell by cell, on a ${notice.rect.width}x${notice.rect.height} picture`);

  for (const deviceScaleFactor of [1, 2]) {  // a smaller window, then on a screen of twice the density
    await page.setViewport({width: 900, height: 640, deviceScaleFactor});
    const refitted = await waitFor(page, 'the refitted notice', shows(references.start), 2000);
    checkFit(refitted.shot, refitted.rect, deviceScaleFactor);
    console.log(`a smaller page refits it: ${refitted.rect.width}x${refitted.rect.height} device pixels ` +
      `at ${deviceScaleFactor} device pixels a pixel`);
  }

  await altEnter(page);  // during the notice's wait: full screen, and the notice stays
  await sleep(600);
  if (!await isFullScreen(page)) throw new Failed('Alt+Enter did not go full screen during the notice');
  await waitFor(page, 'the notice after Alt+Enter', shows(references.start), 2000);
  await altEnter(page);
  await sleep(600);
  if (await isFullScreen(page)) throw new Failed('a second Alt+Enter did not leave full screen');
  await waitFor(page, 'the notice after a second Alt+Enter', shows(references.start), 2000);
  console.log('Alt+Enter during the notice\'s wait switches full screen and back; the notice stays');

  await page.keyboard.press('Shift');  // a shift key alone ends the notice's wait
  await waitFor(page, 'the intro', shows(references.intro), 5000);
  console.log('Shift alone brought the intro');

  await page.keyboard.press(' ');
  const first = await waitFor(page, 'the star field', isStarField, 5000);
  await sleep(400);
  const second = await waitFor(page, 'the star field still', isStarField, 5000);
  const before = pictureSeen(first.shot, first.rect);
  const after = pictureSeen(second.shot, second.rect);
  if (before.every((p, i) => p === after[i])) {
    throw new Failed(`the star field does not move: ${save(second.shot, 'star_field')}`);
  }
  console.log('the star field moves, in black and the three greys');

  await altEnter(page);
  await sleep(600);
  await waitFor(page, 'the star field after Alt+Enter', isStarField, 1000);
  if (!await isFullScreen(page)) throw new Failed('Alt+Enter did not go full screen');
  await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2, {count: 2});
  await sleep(300);
  if (await isFullScreen(page)) throw new Failed('a double-click did not leave full screen');
  await waitFor(page, 'the star field after a double-click', isStarField, 1000);
  console.log('Alt+Enter and a double-click switch full screen and are no keys: the star field goes on');

  await page.keyboard.press('x');
  await waitFor(page, 'the exit notice', shows(references.exit), 5000);
  console.log('a key brought the exit notice');
  await altEnter(page);  // at the exit notice too it is no key: the show goes on
  await sleep(600);
  await waitFor(page, 'the exit notice after Alt+Enter', shows(references.exit), 2000);
  await altEnter(page);
  await sleep(600);
  if (await isFullScreen(page)) throw new Failed('a second Alt+Enter did not leave full screen at the exit notice');
  console.log('Alt+Enter at the exit notice does not end the show');
  await checkEnding(page, watched);
  await checkLoneAlt(page, references);
  await page.close();
}

async function altEnter(page) {
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
}

const isFullScreen = (page) => page.evaluate(() => document.fullscreenElement !== null);

// On the show run again: an Alt held alone is no key yet; let go, it ends the notice's wait.
async function checkLoneAlt(page, references) {
  await sleep(6000);  // past the notice's five-second reveal, into its wait
  await page.keyboard.down('Alt');
  await sleep(600);
  await waitFor(page, 'the notice with Alt held', shows(references.start), 2000);
  await page.keyboard.up('Alt');
  await waitFor(page, 'the intro after a lone Alt', shows(references.intro), 5000);
  console.log('an Alt held alone is no key until let go; then it ends the notice\'s wait');
}

// The last key ends the show on a cleared screen and an offer that a click takes.
async function checkEnding(page, watched) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => {
    const message = document.getElementById('message');
    return !message.hidden && /run it again/.test(message.textContent);
  }, {timeout: 5000});
  const offer = await rectOf(page, '#message');
  await waitFor(page, 'the cleared screen', (shot, rect) => {
    const colours = coloursIn(shot, rect, offer);
    return colours.size === 1 && colours.has(0);
  }, 5000);
  console.log('the last key ended the show on a cleared screen, with an offer to run it again');

  await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2);
  await waitFor(page, 'the notice again', (shot, rect) => coloursIn(shot, rect).size > 1, 5000);
  if (await page.$eval('#message', (message) => !message.hidden)) throw new Failed('the offer stayed on the new show');
  console.log('a click ran the show again');

  await sleep(300);
  const kept = await page.evaluate(() => ({
    cookies: document.cookie, local: window.localStorage.length, session: window.sessionStorage.length,
  }));
  if (kept.cookies !== '' || kept.local !== 0 || kept.session !== 0) {
    watched.faults.push(`the page stored something: ${JSON.stringify(kept)}`);
  }
  if (watched.faults.length > 0) throw new Failed(watched.faults.join('\n'));
}

async function busyShare(page, seconds) {
  const session = await page.createCDPSession();
  await session.send('Performance.enable', {timeDomain: 'timeTicks'});
  const metrics = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  const before = await metrics();
  await sleep(seconds * 1000);
  const after = await metrics();
  return (after.TaskDuration - before.TaskDuration) / (after.Timestamp - before.Timestamp);
}

// Pictures drawn a second, over two seconds of the star field.
async function starFieldFrameRate(page) {
  await page.keyboard.press(' ');  // ends the notice
  await sleep(300);
  await page.keyboard.press(' ');  // ends the intro
  await sleep(500);
  const counted = await page.evaluate(async () => {
    const start = window.picturesDrawn;
    const from = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    return {pictures: window.picturesDrawn - start, ms: performance.now() - from};
  });
  return counted.pictures * 1000 / counted.ms;
}

// The star field's page behind another tab: what it draws and costs there,
// and whether it draws the picture of the moment at once when shown again.
async function hiddenCost(browser, page) {
  const cover = await browser.newPage();
  await cover.bringToFront();
  await page.waitForFunction(() => document.hidden, {timeout: 5000});
  await sleep(500);
  const drawnBefore = await page.evaluate(() => window.picturesDrawn);
  const busy = await busyShare(page, 3);
  const pictures = await page.evaluate(() => window.picturesDrawn) - drawnBefore;
  await page.bringToFront();
  await page.waitForFunction(() => !document.hidden, {timeout: 5000});
  const shownAgain = await page.evaluate(() => window.picturesDrawn);
  const redrawn = await page.waitForFunction((n) => window.picturesDrawn > n, {timeout: 1000}, shownAgain)
    .then(() => true, () => false);
  await cover.close();
  return {busy, pictures, redrawn};
}

async function budgetsScenario(browser, pageDir) {
  const page = await browser.newPage();
  const watched = watch(page, pageDir);
  // When the page first draws a picture, on the page's own clock.
  await page.evaluateOnNewDocument(() => {
    const draw = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function(...args) {
      if (window.firstPictureAt === undefined) window.firstPictureAt = performance.now();
      window.picturesDrawn = (window.picturesDrawn || 0) + 1;
      return draw.apply(this, args);
    };
  });
  await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, {waitUntil: 'load'});
  await page.waitForFunction(() => window.firstPictureAt !== undefined, {timeout: 5000});
  const firstPanelMs = await page.evaluate(() =>
    window.firstPictureAt - performance.getEntriesByType('navigation')[0].loadEventStart);
  const first = await screenshot(page);
  if (coloursIn(first, await canvasRect(page)).size < 2) throw new Failed(`the first picture is not a panel: ${save(first, 'first')}`);

  await sleep(Math.max(0, 5500 - await page.evaluate(() => performance.now())));
  const busy = await busyShare(page, 5);
  const bytes = [...watched.files].reduce((sum, file) => sum + fs.statSync(file).size, 0);
  const framesPerSecond = await starFieldFrameRate(page);
  const animationBusy = await busyShare(page, 2);
  const hidden = await hiddenCost(browser, page);

  console.log(`page weight: ${bytes} bytes in ${watched.files.size} files (budget ${BUDGET.bytes})`);
  console.log(`first panel: ${firstPanelMs.toFixed(1)} ms after the load event (budget ${BUDGET.firstPanelMs})`);
  console.log(`main thread busy while the notice waits: ${(busy * 100).toFixed(3)} % (budget ${BUDGET.busyShare * 100} %)`);
  console.log(`star field: ${framesPerSecond.toFixed(1)} pictures a second, main thread busy ` +
    `${(animationBusy * 100).toFixed(2)} % (measured, not checked)`);
  console.log(`star field behind another tab: ${hidden.pictures} pictures drawn, main thread busy ` +
    `${(hidden.busy * 100).toFixed(3)} % (no more than while the notice waits)`);
  const faults = [...watched.faults];
  if (hidden.pictures > 0) faults.push('the page draws while it is hidden');
  if (!(hidden.busy <= Math.max(busy, BUDGET.busyShare / 10) * 1.5)) faults.push('the hidden page costs more than a waiting one');
  if (!hidden.redrawn) faults.push('the page shown again did not draw the star field at once');
  if (bytes > BUDGET.bytes) faults.push('the page is over its weight');
  if (firstPanelMs > BUDGET.firstPanelMs) faults.push('the first panel comes too late');
  if (!(busy <= BUDGET.busyShare)) faults.push('the page is busy while it waits');
  if (faults.length > 0) throw new Failed(faults.join('\n'));
  await page.close();
}

async function failureMessage(page) {
  await page.waitForFunction(() => !document.getElementById('message').hidden, {timeout: 5000});
  return page.$eval('#message', (message) => message.textContent);
}

async function failureScenario(browser, pageDir) {
  const page = await browser.newPage();
  const watched = watch(page, pageDir);
  await page.evaluateOnNewDocument(() => {
    HTMLCanvasElement.prototype.getContext = () => {  // a canvas that cannot draw
      window.contextsAsked = (window.contextsAsked || 0) + 1;
      return null;
    };
  });
  await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, {waitUntil: 'load'});
  const text = await failureMessage(page);
  if (!text.includes('velmorandistrel: the page has no canvas to draw on')) {
    throw new Failed(`the failure's line is not on the page: ${JSON.stringify(text)}`);
  }
  console.log(`without a canvas the page says: ${JSON.stringify(text)}`);
  await page.keyboard.press('a');  // runs the show again, which fails again
  await page.waitForFunction(() => window.contextsAsked === 2, {timeout: 5000});
  if (await failureMessage(page) !== text) throw new Failed('a key did not run the show again to its failure');
  console.log('a key ran the show again');
  if (watched.faults.length > 0) throw new Failed(watched.faults.join('\n'));
  await page.close();
  await brokenCanvasScenario(browser, pageDir);
}

// Records the tones the page plays, and breaks its canvas when told to.
function recordTonesAndBreakCanvas() {
  window.tones = [];
  const create = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function() {
    const oscillator = create.call(this);
    const context = this;
    const stop = oscillator.stop;
    oscillator.stop = function(when) {
      if (when !== undefined) {
        window.tones.push({type: oscillator.type, frequency: oscillator.frequency.value,
          seconds: when - context.currentTime});
      }
      return stop.call(this, when);
    };
    return oscillator;
  };
  const draw = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    if (window.breakCanvas) throw new Error('the canvas broke');
    return draw.apply(this, args);
  };
}

async function brokenCanvasScenario(browser, pageDir) {
  const broken = await browser.newPage();
  const brokenWatch = watch(broken, pageDir);
  await broken.evaluateOnNewDocument(recordTonesAndBreakCanvas);
  await broken.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, {waitUntil: 'load'});
  await broken.waitForFunction(() => window.tones !== undefined, {timeout: 5000});
  await sleep(200);
  await broken.keyboard.press('Shift');  // a gesture: the page may sound from now on
  await broken.evaluate(() => { window.breakCanvas = true; });
  const brokenText = await failureMessage(broken);
  if (!brokenText.includes('velmorandistrel: the page cannot show the picture')) {
    throw new Failed(`the failure's line is not on the page: ${JSON.stringify(brokenText)}`);
  }
  const tones = await broken.evaluate(() => window.tones);
  const tick = 1 / 18.2;
  if (tones.length !== 1 || tones[0].type !== 'square' || tones[0].frequency !== 2000 ||
      Math.abs(tones[0].seconds - tick) > 0.002) {
    throw new Failed(`the failure did not beep once at 2000 Hz for a tick: ${JSON.stringify(tones)}`);
  }
  console.log(`a broken canvas beeped ${JSON.stringify(tones[0])} and the page says: ${JSON.stringify(brokenText)}`);
  if (brokenWatch.faults.length > 0) throw new Failed(brokenWatch.faults.join('\n'));
  await broken.close();
}

// Stops the show where it is when window.holdStill() is called: the page's
// clock stands still and its timers wait, so the frame on the canvas stays.
function installHold() {
  const realNow = performance.now.bind(performance);
  const realSetTimeout = window.setTimeout.bind(window);
  let heldAt = null;
  performance.now = () => (heldAt === null ? realNow() : heldAt);
  window.setTimeout = (callback, ms, ...rest) => (heldAt === null ? realSetTimeout(callback, ms, ...rest) : 0);
  window.holdStill = () => {
    heldAt = realNow();
  };
}

// The canvas's pixels, as 0xRRGGBB.
async function canvasPixels(page) {
  return page.$eval('#screen', (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const pixels = [];
    for (let i = 0; i < data.length; i += 4) pixels.push(data[i] << 16 | data[i + 1] << 8 | data[i + 2]);
    return {width: canvas.width, height: canvas.height, pixels};
  });
}

// Which of `target` pixels covers each of `source` ones, as the shrinking scaler spreads them.
function coveringTargets(target, source) {
  const of = new Array(source);
  for (let t = 0; t < target; ++t) {
    const first = Math.floor(t * source / target);
    const end = Math.max(first + 1, Math.floor((t + 1) * source / target));
    for (let s = first; s < end && s < source; ++s) of[s] = t;
  }
  return of;
}

const brightness = (c) => 299 * (c >> 16) + 587 * (c >> 8 & 255) + 114 * (c & 255);

async function starsScenario(browser, pageDir) {
  for (const viewport of [{width: 400, height: 300}, {width: 640, height: 480}, {width: 1280, height: 960},
    PICTURE_PAGE]) {
    const size = `${viewport.width}x${viewport.height}`;
    const page = await browser.newPage();
    await page.setViewport({...viewport, deviceScaleFactor: 1});
    await page.evaluateOnNewDocument(installHold);
    const watched = watch(page, pageDir);
    await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, {waitUntil: 'load'});
    await sleep(5600);  // keys during the notice's five-second reveal are thrown away
    await page.keyboard.press('Shift');  // past the notice
    await sleep(500);
    await page.keyboard.press(' ');  // past the intro
    await waitFor(page, `the star field at ${size}`, isStarField, 5000);
    await sleep(500);
    await page.evaluate(() => window.holdStill());
    await sleep(200);  // the frame on the canvas is on the screen
    const shot = await screenshot(page);
    const rect = await canvasRect(page);
    checkFit(shot, rect);
    const isPicture = (canvas) => canvas.width === PICTURE.width && canvas.height === PICTURE.height;
    let shown = await canvasPixels(page);
    const shrunk = shown.width < PICTURE.width;
    const drawn = shrunk ? 'shrunk' : isPicture(shown) ? 'enlarged by the browser' : 'enlarged on a canvas that size';
    if (!isPicture(shown)) {  // the frame itself: the page refits, and draws the same frame whole
      await page.setViewport({...PICTURE_PAGE, deviceScaleFactor: 1});
      const deadline = Date.now() + 2000;
      while (!isPicture(shown = await canvasPixels(page)) && Date.now() < deadline) await sleep(50);
    }
    if (!isPicture(shown)) throw new Failed(`the frame at ${size} was not drawn again whole`);
    const across = coveringTargets(Math.round(rect.width), PICTURE.width);
    const down = coveringTargets(Math.round(rect.height), PICTURE.height);
    let stars = 0;
    const missed = [];
    for (let y = 0; y < PICTURE.height; ++y) {
      for (let x = 0; x < PICTURE.width; ++x) {
        const colour = shown.pixels[y * PICTURE.width + x];
        if (colour === 0) continue;
        ++stars;
        const column = shrunk ? Math.round(rect.x) + across[x] : Math.floor(rect.x + (x + 0.5) * rect.width / PICTURE.width);
        const row = shrunk ? Math.round(rect.y) + down[y] : Math.floor(rect.y + (y + 0.5) * rect.height / PICTURE.height);
        if (brightness(shot.pixel(column, row)) < brightness(colour)) missed.push(`${x},${y}`);
      }
    }
    if (stars === 0) throw new Failed(`no star in the frame at ${size}`);
    if (missed.length > 0) {
      throw new Failed(`${missed.length} of ${stars} lit pixels not seen at ${size} (${missed.slice(0, 8).join(' ')}): ` +
        save(shot, `stars_${size}`));
    }
    console.log(`at ${size} (${rect.width}x${rect.height} device pixels, ${drawn}): ` +
      `all ${stars} lit pixels of the frame seen`);
    if (watched.faults.length > 0) throw new Failed(watched.faults.join('\n'));
    await page.close();
  }
}

async function pictureScenario(browser, pageDir, references, output) {
  const page = await browser.newPage();
  await page.setViewport({width: 1200, height: 700, deviceScaleFactor: 1});
  await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, {waitUntil: 'load'});
  await sleep(6000);  // the notice complete after its five-second reveal
  fs.writeFileSync(output, await page.screenshot({type: 'png'}));
  console.log(`wrote ${output}`);
  await page.close();
}

// The page served over HTTP, as a web server would: its own files are
// index.html and those it names (src and href that are not data: URLs),
// anything else is answered 404. Every path asked is kept.
async function servePage(pageDir) {
  const html = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
  const named = [...html.matchAll(/\b(?:src|href)="([^"#?:]+)"/g)].map((match) => '/' + match[1]);
  const own = new Set(['/index.html', ...named]);
  const asked = [];
  const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript'};
  const server = http.createServer((request, response) => {
    const where = new URL(request.url, 'http://localhost').pathname;
    asked.push(where);
    if (!own.has(where)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(where)] || 'application/octet-stream'});
    response.end(fs.readFileSync(path.join(pageDir, where)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const close = () => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();  // the browser keeps its connections open
  });
  return {origin, own, asked, close};
}

// Served over HTTP the page asks for nothing but its own files, not even the
// /favicon.ico a browser asks for by itself: it declares its icon (the
// project's, inside the page) and its description.
async function servedScenario(browser, pageDir) {
  const served = await servePage(pageDir);
  try {
    const page = await browser.newPage();
    const beyond = [];
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith('data:') && !url.startsWith(served.origin + '/')) beyond.push(url);
    });
    await page.goto(served.origin + '/index.html', {waitUntil: 'load'});
    await sleep(2000);  // the browser's own requests follow the load
    const head = await page.evaluate(() => ({
      icon: document.querySelector('link[rel~="icon"]')?.href || '',
      description: document.querySelector('meta[name="description"]')?.content || '',
    }));
    await page.close();
    console.log(`the browser asked the server for ${served.asked.join(' ')}`);
    const faults = beyond.map((url) => `request beyond the page's own files: ${url}`);
    for (const where of served.asked) {
      if (!served.own.has(where)) faults.push(`asked the server for ${where}, which is not the page's`);
    }
    const icon = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..',
      'packaging', 'icons', '48x48', 'velmorandistrel.png'));
    const inline = 'data:image/png;base64,';
    if (!head.icon.startsWith(inline) || !Buffer.from(head.icon.slice(inline.length), 'base64').equals(icon)) {
      faults.push(`the page's icon is not the project's 48x48 icon inside it: ${head.icon.slice(0, 60)}`);
    }
    if (head.description.split(' ').length < 5) faults.push(`the page's description is '${head.description}'`);
    if (faults.length > 0) throw new Failed(faults.join('\n'));
  } finally {
    await served.close();
  }
}

async function main() {
  const [scenario, pageDir, reference] = process.argv.slice(2);
  const scenarios = {show: showScenario, budgets: budgetsScenario, failure: failureScenario, stars: starsScenario,
    served: servedScenario, picture: pictureScenario};
  if (!scenarios[scenario] || !pageDir || ((scenario === 'show' || scenario === 'picture') && !reference)) {
    console.error('usage: node web_page_test.mjs show|budgets|failure|stars|served|picture PAGE_DIR [REFERENCE | PNG]');
    process.exit(2);
  }
  if (scenario === 'show' && !fs.existsSync(reference)) {
    throw new Failed(`no reference tool at ${reference}: build it in the release tree ` +
      '(cmake --preset release && cmake --build --preset release --target web_reference)');
  }
  const references = scenario === 'show' ? readReferences(reference) : null;
  const puppeteer = await loadPuppeteer();
  const browser = await launch(puppeteer);
  try {
    await scenarios[scenario](browser, path.resolve(pageDir), references, reference && path.resolve(reference));
  } finally {
    await browser.close();
    for (const folder of scratch) fs.rmSync(folder, {recursive: true, force: true});
  }
  console.log(`web page ${scenario} in ${BROWSER}: passed`);
}

main().catch((error) => {
  console.error(error instanceof Failed ? `FAILED: ${error.message}` : error);
  process.exit(1);
});
