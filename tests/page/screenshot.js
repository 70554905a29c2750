'use strict';

// Renders the page at the window's size in several states, for a person to look at:
//   node tests/page/screenshot.js [output folder]   (default: the system's temp folder)
// Writes paired.png (two game folders), unpaired.png (with a long error that must wrap),
// pairing.png (a pairing waiting for the site), unpair-question.png (the Unpair dialog),
// link-question.png (a pairing link's question, naming its code), refused.png (a saved
// file the site refused, and a failed pairing link while paired), pasted-link.png (a
// pairing link pasted into the code box, which shows the link's code) and folder-refused.png
// (a chosen folder without the game, refused while a chosen one stays in use).
// TD_PLATFORM=linux shows the page as the Linux program's bridge names its system.

const os = require('node:os');
const path = require('node:path');
const { startServer } = require('./server');
const { launchBrowser, openPage, statusRecord, NOW } = require('./harness');

const UNPAIRED = statusRecord({
  paired: false,
  game_dirs: [
    { path: '/home/ana/Games/world-of-warcraft/drive_c/Program_Files_(x86)/World_of_Warcraft/_retail_', name: 'Retail', addon: null, accounts: 1 },
  ],
  last_sync: null,
  last_sync_at: null,
});

// Each state: the record, and what a person does before the shot.
const STATES = {
  paired: {
    status: statusRecord({
      game_dirs: [
        { path: 'C:\\Program Files (x86)\\World of Warcraft\\_retail_', name: 'Retail', addon: '1.4.0', accounts: 2 },
        { path: 'D:\\Games\\World of Warcraft\\_classic_era_', name: 'Classic Era', addon: null, accounts: 0 },
      ],
      last_sync: 'Sent 12 characters from 2 files',
      last_sync_at: NOW - 7 * 60,
      update: 'Up to date',
      update_at: NOW - 3 * 3600,
    }),
  },
  unpaired: {
    status: {
      ...UNPAIRED,
      last_error: "Couldn't install the addon in /home/ana/Games/world-of-warcraft/drive_c/Program_Files_(x86)/"
        + 'World_of_Warcraft/_retail_/Interface/AddOns/DadideviViradorozSync: Permission denied',
    },
  },
  pairing: {
    status: UNPAIRED,
    answers: { pair: { hold: true } },
    act: async (view) => {
      await view.page.locator('#code').fill('UQC3 9BJN');
      await view.page.click('#pair-form button');
    },
  },
  'unpair-question': {
    status: statusRecord(),
    act: (view) => view.page.click('#unpair'),
  },
  'link-question': {
    status: statusRecord({ pairing_link_waiting: true, pairing_link_code: 'M5ED Q972' }),
  },
  'pasted-link': {
    status: UNPAIRED,
    act: async (view) => {
      await view.context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await view.page.evaluate(() => navigator.clipboard.writeText('dadideviviradoroz://pair?code=M5ED+Q972'));
      await view.page.keyboard.press('ControlOrMeta+V');
    },
  },
  refused: {
    status: statusRecord({
      last_sync: 'Sent 4,812 characters from 2 files',
      last_sync_at: NOW - 12 * 60,
      refused_uploads: [
        "Account FIRST's saved file (_retail_) wasn't accepted: it is too large for the site",
        "Account SECOND's saved file (_classic_era_) wasn't accepted: the site couldn't read it",
      ],
      pairing_error: 'That pairing link has expired. Your current pairing is kept.',
    }),
  },
  'folder-refused': {
    status: statusRecord({ game_root: 'C:\\Program Files (x86)\\World of Warcraft' }),
    folder: 'C:\\Users\\ana\\Documents',
    answers: {
      set_game_root: {
        error: "World of Warcraft isn't in C:\\Users\\ana\\Documents. Choose the folder with Wow.exe in it, or the World of Warcraft folder above it.",
      },
    },
    act: async (view) => {
      await view.page.click('#choose');
      await view.settled();
    },
  },
};

async function main() {
  const folder = process.argv[2] || os.tmpdir();
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for (const [name, state] of Object.entries(STATES)) {
      const view = await openPage(browser, server.url, {
        status: state.status,
        answers: state.answers,
        folder: state.folder,
        autostart: { on: name === 'paired' },
        platform: process.env.TD_PLATFORM,
      });
      if (state.act) await state.act(view);
      const file = path.join(folder, name + '.png');
      await view.page.screenshot({ path: file });
      await view.close();
      console.log(file);
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
