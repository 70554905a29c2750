'use strict';

// An update over the running copy, under Wine, as a player gets it: the program, installed by its
// installer, finds a newer signed installer on the site when "Check for updates" is chosen in its
// tray, checks the signature, runs the installer quietly and ends; the installer replaces the
// program and starts it again, hidden in the tray.
//
// The site speaks HTTPS on loopback with a certificate from a throwaway CA that the program's
// Wine prefix is made to trust. The installers carry the stand-in WebView2 runtime and are signed
// with the throwaway minisign key that the tested build trusts (TD_TEST_UPDATER_KEYS: a folder
// with minisign.key and minisign.pub, made by scripts/test-windows). program.js says what else
// the program needs.

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { prepareProgram, waitUntil, PROGRAM, STANDIN_DLL } = require('./program');
const { startInTray, programLog, assertNoHostFaults } = require('./window_steps');

const ROOT = path.resolve(__dirname, '..', '..');
const BUILD_INSTALLER = path.join(ROOT, 'packaging', 'windows', 'build-installer');
const SIGN_RELEASE = path.join(ROOT, 'packaging', 'sign-release');
const UPDATER_KEYS = process.env.TD_TEST_UPDATER_KEYS;

const PRODUCT = 'Tolmarin Dezezaviv';
const UNINSTALL_KEY = `HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${PRODUCT}`;
const ROOT_CERTIFICATES_KEY = 'HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates';
const NEWER = '0.3.4';
const LOADER_CHECK = { call: 'Loader.GetAvailableCoreWebView2BrowserVersionString' };

function openssl(args, folder) {
  execFileSync('openssl', args, { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'] });
}

// A CA made for this test only, and a certificate for "localhost" from it: the name the program
// reaches the site by (Wine checks a certificate's DNS names, not its IP addresses).
function makeCertificates(folder) {
  openssl(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Throwaway Update Test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign',
    '-keyout', 'ca.key', '-out', 'ca.pem'], folder);
  openssl(['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', 'site.key', '-out', 'site.csr'], folder);
  fs.writeFileSync(path.join(folder, 'site.ext'), 'basicConstraints=CA:FALSE\n' +
    'keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n');
  openssl(['x509', '-req', '-in', 'site.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'site.ext', '-out', 'site.pem'], folder);
  openssl(['x509', '-in', 'ca.pem', '-outform', 'DER', '-out', 'ca.der'], folder);
  return {
    key: fs.readFileSync(path.join(folder, 'site.key')),
    cert: fs.readFileSync(path.join(folder, 'site.pem')),
    caDer: fs.readFileSync(path.join(folder, 'ca.der')),
  };
}

// Makes the prefix trust `caDer` as Windows keeps a root certificate the user added: a value
// "Blob" under the certificate's SHA-1 thumbprint, holding its properties, here only the
// certificate itself (property 32: id, a reserved 1, length, then the bytes).
async function trustInPrefix(program, caDer) {
  const header = Buffer.alloc(12);
  header.writeUInt32LE(32, 0);
  header.writeUInt32LE(1, 4);
  header.writeUInt32LE(caDer.length, 8);
  const thumbprint = crypto.createHash('sha1').update(caDer).digest('hex').toUpperCase();
  const added = await program.wineTool(['reg', 'add', `${ROOT_CERTIFICATES_KEY}\\${thumbprint}`, '/v', 'Blob',
    '/t', 'REG_BINARY', '/d', Buffer.concat([header, caDer]).toString('hex'), '/f']);
  assert.equal(added.code, 0, added.output);
}

// The site's download folder over HTTPS on loopback. Once the installer has been fetched the
// manifest offers nothing: the restarted program is this same build, and must not update again.
class UpdateSite {
  static async start(folder, tls) {
    const site = new UpdateSite(folder);
    const first = https.createServer(tls, (request, response) => site.answer(request, response));
    await new Promise((resolve, reject) => {
      first.once('error', reject);
      first.listen(0, '127.0.0.1', resolve);
    });
    site.servers.push(first);
    site.port = first.address().port;
    // "localhost" may name ::1 first; where there is one, the same port answers there too.
    const second = https.createServer(tls, (request, response) => site.answer(request, response));
    await new Promise((resolve) => {
      second.once('error', () => resolve());
      second.listen(site.port, '::1', () => {
        site.servers.push(second);
        resolve();
      });
    });
    site.origin = `https://localhost:${site.port}`;
    return site;
  }

  constructor(folder) {
    this.folder = folder;
    this.servers = [];
    this.requests = [];
    this.installerSent = false;
  }

  answer(request, response) {
    const name = path.basename(new URL(request.url, 'https://localhost').pathname);
    this.requests.push(`${request.method} /${name}`);
    if (name === 'latest.json' && this.installerSent) {
      response.writeHead(204).end();
      return;
    }
    const file = path.join(this.folder, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': name.endsWith('.json') ? 'application/json' : 'application/octet-stream' });
    response.end(fs.readFileSync(file), () => {
      if (name.endsWith('-setup.exe')) this.installerSent = true;
    });
  }

  stop() {
    return Promise.all(this.servers.map((server) => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    })));
  }
}

// A build folder as the installer takes it, with the stand-in in the WebView2 loader's place.
function stagedBuild(folder) {
  fs.mkdirSync(folder);
  fs.copyFileSync(PROGRAM, path.join(folder, 'tolmarin-dezezaviv.exe'));
  fs.copyFileSync(STANDIN_DLL, path.join(folder, 'WebView2Loader.dll'));
  fs.writeFileSync(path.join(folder, 'window_host.txt'), 'webview2\n');
  return folder;
}

function buildInstaller(args) {
  execFileSync(BUILD_INSTALLER, args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function userFolder(program, ...parts) {
  return path.join(program.prefix, 'drive_c', 'users', os.userInfo().username, ...parts);
}

test('an update over the running copy: "Check for updates" in the tray finds a newer signed installer, which replaces the program and starts it again in the tray', { timeout: 900_000 }, async (t) => {
  assert.ok(UPDATER_KEYS && fs.existsSync(path.join(UPDATER_KEYS, 'minisign.key')),
    'TD_TEST_UPDATER_KEYS must name the folder of the key the tested build trusts');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'td-update-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const tls = makeCertificates(work);
  const downloads = path.join(work, 'download');
  fs.mkdirSync(downloads);
  const site = await UpdateSite.start(downloads, tls);
  t.after(() => site.stop());

  // The stand-in never reaches a player: without --test the installer is refused.
  const build = stagedBuild(path.join(work, 'build'));
  const refused = spawnSync(BUILD_INSTALLER, [build, path.join(work, 'refused-setup.exe')], { encoding: 'utf8' });
  assert.notEqual(refused.status, 0);
  assert.match(refused.stderr, /is the tests' stand-in, not the WebView2 loader/);

  const installed = path.join(work, 'tolmarin-dezezaviv-setup.exe');
  buildInstaller(['--test', build, installed]);
  const newer = path.join(downloads, `tolmarin-dezezaviv-${NEWER}-setup.exe`);
  buildInstaller(['--test', '--version', NEWER, build, newer]);
  execFileSync(SIGN_RELEASE, ['--secret-key', path.join(UPDATER_KEYS, 'minisign.key'),
    '--public-key', path.join(UPDATER_KEYS, 'minisign.pub'), '--version', NEWER, '--base-url', site.origin,
    '--out', downloads, `windows-x86_64-nsis=${newer}`], { stdio: ['ignore', 'ignore', 'pipe'] });

  const program = await prepareProgram({ env: { TOLMARIN_DEZEZAVIV_UPDATE_URL: `${site.origin}/latest.json` } });
  t.after(() => program.dispose());
  await trustInPrefix(program, tls.caDer);

  // Installed as a player installs it, and started as at logon.
  assert.equal((await program.wineTool([installed, '/S'])).code, 0);
  program.programPath = userFolder(program, 'AppData', 'Local', 'Programs', PRODUCT, 'tolmarin-dezezaviv.exe');
  assert.ok(fs.existsSync(program.programPath), `the installer put no program at ${program.programPath}`);
  assert.equal((await program.registry(UNINSTALL_KEY))?.[UNINSTALL_KEY]?.DisplayVersion, '0.3.3');
  await startInTray(program);

  // The tray is built a moment after the loader is first asked about.
  await program.chooseTrayItemOnceThere('update');
  assert.equal(await program.exit({ timeoutMs: 180_000 }), 0);
  const ended = await program.waitFor({ exit: true });
  assert.deepEqual(site.requests, ['GET /latest.json', `GET /${path.basename(newer)}`]);
  const log = programLog(program);
  assert.ok(log.includes(`GET ${site.origin}/${path.basename(newer)}: answered 200 (${fs.statSync(newer).size} bytes)`), log);
  assert.ok(log.includes(`update ${NEWER} downloaded and verified`), log);
  assertNoHostFaults(program.records().slice(0, ended.index + 1), ended);

  // The installer replaced the program and started it again: hidden (no web view made), with the
  // settings file's `updating` cleared, and running until it is asked to quit.
  await waitUntil('the installer to record the new version', async () =>
    (await program.registry(UNINSTALL_KEY))?.[UNINSTALL_KEY]?.DisplayVersion === NEWER, { timeoutMs: 180_000 });
  const restarted = await program.waitFor(LOADER_CHECK, { from: ended.index + 1, timeoutMs: 180_000 });
  const settingsFile = userFolder(program, 'AppData', 'Roaming', 'example.tolmarin.dezezaviv', 'config.json');
  await waitUntil('`updating` to be cleared by the restarted program', () =>
    JSON.parse(fs.readFileSync(settingsFile, 'utf8')).updating === false);
  await program.chooseTrayItemOnceThere('quit');
  const quit = await program.waitFor({ exit: true }, { from: restarted.index, timeoutMs: 120_000 });
  assert.equal(quit.code, 0);
  const run = program.records().slice(restarted.index, quit.index + 1);
  assert.deepEqual(run.filter((record) => record.call === 'Loader.CreateCoreWebView2EnvironmentWithOptions'), []);
  assertNoHostFaults(run, quit);
  assert.equal(programLog(program).match(/ starting\r?$/gm)?.length, 2, programLog(program));
});
