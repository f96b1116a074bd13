// Message times in the system's locale and time zone.

const timeOfDay = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
const dayThisYear = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short" });
const dayOtherYear = new Intl.DateTimeFormat(undefined, {
  day: "numeric",
  month: "short",
  year: "numeric",
});
const full = new Intl.DateTimeFormat(undefined, { dateStyle: "full", timeStyle: "short" });

export function fullTime(date: Date): string {
  return full.format(date);
}

export function shortTime(date: Date): string {
  return timeOfDay.format(date);
}

// The time alone for today, else the day first (with the year when it is not this year).
export function messageTime(date: Date, now: Date = new Date()): string {
  const sameYear = date.getFullYear() === now.getFullYear();
  if (sameYear && date.getMonth() === now.getMonth() && date.getDate() === now.getDate())
    return shortTime(date);
  return `${(sameYear ? dayThisYear : dayOtherYear).format(date)} ${shortTime(date)}`;
}
