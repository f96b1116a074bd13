import { IconButton, Menu, type MenuEntry } from "../../kit";

// The more-options menu of a person, opened below and right-aligned.
export function PersonMenu({ name, entries }: { name: string; entries: MenuEntry[] }) {
  const label = `More options for ${name}`;
  return (
    <Menu
      label={label}
      placement="below-end"
      entries={entries}
      trigger={(props) => <IconButton {...props} icon="more" label={label} size="compact" />}
    />
  );
}
