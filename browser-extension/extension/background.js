'use strict';
// Tells Pullfront, through its native host, which page each browser window shows, which window
// has the focus and when each window last had it. Only addresses and titles of the active tabs
// leave the browser; no page content is read. Private windows are seen only where the user has
// allowed the extension in them.

const api = globalThis.browser ?? globalThis.chrome;
const HOST = '@PF_BROWSER_HOST_NAME@';
const NONE = api.windows.WINDOW_ID_NONE;

// Window id -> when it last had the focus, in ms since the epoch. Kept in memory only: the
// extension asks for no storage, and the tabs' own lastAccessed stands in after a restart.
const lastFocused = new Map();
let focusedWindow = NONE;

function noteFocus(windowId) {
  const now = Date.now();
  if (focusedWindow !== NONE) lastFocused.set(focusedWindow, now);
  focusedWindow = windowId;
  if (windowId !== NONE) lastFocused.set(windowId, now);
}

// Listeners registered at the top, so that a background that was put to sleep wakes on a change
// and connects again.
api.windows.onFocusChanged.addListener(noteFocus);
api.windows.onRemoved.addListener((windowId) => {
  lastFocused.delete(windowId);
  if (focusedWindow === windowId) focusedWindow = NONE;
});
api.tabs.onActivated.addListener(() => {});
// Without a start-up listener the browser starts the background only at the first event.
api.runtime.onStartup.addListener(() => {});

api.windows.getLastFocused({ windowTypes: ['normal'] }).then(
  (w) => { if (w && w.focused && focusedWindow === NONE) noteFocus(w.id); },
  () => {});

// Every name the browser goes by, as it gives them; Pullfront tells from them which it is.
async function browserBrands() {
  if (api.runtime.getBrowserInfo) return [(await api.runtime.getBrowserInfo()).name];
  return (globalThis.navigator?.userAgentData?.brands ?? []).map((b) => b.brand);
}

async function describe() {
  const windows = await api.windows.getAll({ populate: true, windowTypes: ['normal'] });
  const now = Date.now();
  return {
    brands: await browserBrands(),
    now,
    windows: windows.map((w) => {
      const tab = (w.tabs ?? []).find((t) => t.active) ?? {};
      return {
        url: tab.url ?? '',
        title: tab.title ?? '',
        focused: w.focused === true,
        lastFocused: w.focused ? now : (lastFocused.get(w.id) ?? tab.lastAccessed ?? 0),
        minimized: w.state === 'minimized',
        private: w.incognito === true,
      };
    }),
  };
}

// The host lives as long as this port. When it goes (host missing, Pullfront's host replaced),
// try again later, less often each time.
let retryMs = 1000;

function connect() {
  const port = api.runtime.connectNative(HOST);
  port.onMessage.addListener(async (message) => {
    retryMs = 1000;
    if (!message || message.type !== 'pages') return;
    let answer;
    try {
      answer = await describe();
    } catch (e) {
      answer = { error: String(e) };
    }
    answer.id = message.id;
    try {
      port.postMessage(answer);
    } catch (e) {
      // The port closed meanwhile; onDisconnect reconnects.
    }
  });
  port.onDisconnect.addListener(() => {
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 5 * 60 * 1000);
  });
}

connect();
