// The lead of the alert shown when deleting the account waits for other admins first.
export function soleAdminLead(channelCount: number): string {
  const which = channelCount === 1 ? "this channel" : "these channels";
  return `You are the only admin of ${which}, which others are in. Make another member an admin, or delete the channel, first:`;
}
