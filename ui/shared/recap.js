// The Day Recap: four story pages about today.

// The recap button's label: from 17:00 local time the day is treated as ending.
export function recapLabel(now = new Date()) {
  return now.getHours() >= 17 ? 'จบวัน · ดูสรุป ↗' : 'สรุปวันนี้ ↗';
}
