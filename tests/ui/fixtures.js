// Answers of the desktop side's commands, in the shapes the page reads.

const pad2 = (n) => String(n).padStart(2, '0');
export const keyOf = (d) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

export function stepKey(key, days) {
  const [y, m, d] = key.split('-').map(Number);
  return keyOf(new Date(y, m - 1, d + days));
}

export function summary({ work = 0, play = 0, other = 0, focus, load = 0, rest = 100, breaks = 0, deepMax = 0, switches = 0 } = {}) {
  const wp = work + play;
  const f = focus !== undefined ? focus : (wp < 900 ? null : Math.round((work / wp) * 100));
  return { active: work + play + other, breaks, deepMax, focus: f, load, other, play, rest, switches, work };
}

export const zeroHours = () => Array.from({ length: 24 }, () => ({ other: 0, play: 0, work: 0 }));

export function makeToday(o = {}) {
  return {
    account: null,
    all: summary(),
    apps: [],
    clock: { away: 0, back: 0, first: 0, last: 0 },
    current: null,
    date: '2025-02-05',
    hasOthers: false,
    hours: zeroHours(),
    idle: false,
    onboarded: true,
    own: summary(),
    paused: false,
    signingIn: false,
    syncedAt: 0,
    version: '0.3.9',
    ...o,
  };
}

// n days, today first; `day(i, key)` gives a summary or null.
export function makeHistory(todayKey, n, day = () => null) {
  const days = [];
  for (let i = 0; i < n; i++) {
    const date = stepKey(todayKey, -i);
    days.push({ date, s: day(i, date) });
  }
  return { days, streak: 0 };
}

// A working morning in Bangkok on 2025-02-05: enough of everything to fill every card.
export function busyToday(o = {}) {
  const hours = zeroHours();
  hours[8] = { other: 300, play: 120, work: 2400 };
  hours[9] = { other: 200, play: 600, work: 2800 };
  hours[10] = { other: 100, play: 300, work: 1500 };
  const work = 6700;
  const play = 1020;
  const other = 600;
  const all = summary({ work, play, other, load: 9.4, rest: 66, breaks: 1, deepMax: 3120, switches: 84 });
  const apps = [
    { cat: 'work', key: 'Code', name: 'Visual Studio Code', sec: 3900, source: 'default' },
    { cat: 'work', key: 'figma', name: 'Figma', sec: 1900, source: 'user' },
    { cat: 'play', key: 'Steam', name: 'Steam', sec: 1020, source: 'default' },
    { cat: 'work', key: 'slack', name: 'Slack', sec: 900, source: 'default' },
    { cat: 'neutral', key: 'explorer', name: '', sec: 420, source: 'default' },
    { cat: 'neutral', key: 'notes', name: 'Notes', sec: 180, source: 'unknown' },
  ];
  return makeToday({
    all,
    own: all,
    apps,
    hours,
    current: { cat: 'work', key: 'Code', name: 'Visual Studio Code' },
    clock: { away: 600, back: 1738725000, first: 1738717020, last: 1738726000 },
    ...o,
  });
}

// Forty days of history before a busy today, with some fire days and rest weekends.
export function busyHistory(today = busyToday()) {
  return makeHistory(today.date, 400, (i, date) => {
    if (i === 0) return today.all;
    if (i > 40) return null;
    const [y, m, d] = date.split('-').map(Number);
    const wd = new Date(y, m - 1, d).getDay();
    if (wd === 0 || wd === 6) return i % 3 ? null : summary({ work: 1200, play: 2400 });
    const work = 3600 + ((i * 1777) % 14000);
    const play = 600 + ((i * 733) % 3000);
    return summary({ work, play, other: 900, load: 6 + (i % 9), rest: 50 + (i % 40), deepMax: 1500 + (i * 97) % 4000 });
  });
}
