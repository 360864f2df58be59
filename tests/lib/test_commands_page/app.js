// A page for the desktop test of the commands: calls each of them through the real
// bridge and reports every answer, or error text, in one echo the program prints.
const bridge = window.__ORVEN__;

const attempt = async (command, args) => {
  try {
    return { ok: true, value: await bridge.invoke(command, args) };
  } catch (e) {
    return { ok: false, error: e };
  }
};

const run = async () => {
  const png = 'iVBORw0KGgo='; // the 8-byte PNG signature
  const results = {};
  results.today = await attempt('today');
  results.week = await attempt('week');
  results.history = await attempt('history', { n: 3 });
  results.badN = await attempt('history', { n: -1 });
  results.range = await attempt('apps_range', { from: '2000-01-01', to: '2999-12-31' });
  results.category = await attempt('set_category', { key: 'MyTool', cat: 'work' });
  results.missing = await attempt('set_category', { key: 'MyTool' });
  results.paused = await attempt('set_paused', { paused: true });
  results.onboarded = await attempt('finish_onboarding');
  results.autostartOn = await attempt('set_autostart', { on: true });
  results.autostart = await attempt('get_autostart');
  results.autostartOff = await attempt('set_autostart', { on: false });
  results.png = await attempt('save_png', { name: 'card ไทย/..', b64: png });
  results.pdf = await attempt('save_pdf', { name: 'receipt', b64: btoa('%PDF-1.4') });
  results.badB64 = await attempt('save_png', { name: 'x', b64: 'iVBORw0KGgo' });
  results.unknown = await attempt('Today');
  results.after = await attempt('today', { n: 1 });
  await bridge.invoke('fixture_echo', { commands: results });
};
run().catch((e) => bridge.invoke('fixture_echo', { commands: { failed: String(e) } }));
