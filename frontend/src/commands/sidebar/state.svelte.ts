// The sidebar's own state for the page's lifetime: the filter, the collapsed
// groups and folders, and the tag form. It survives switching repositories
// (the sidebar is mounted anew for each) and is never stored.

class SidebarState {
  filter = $state('');
  collapsed = $state<Record<string, boolean>>({});
  /** The open tag form and its target commit (null: HEAD). */
  tagForm = $state<{ target: string | null } | null>(null);
  tagName = $state('');
  tagMessage = $state('');
  pushTag = $state(true);

  toggle(key: string): void {
    this.collapsed = { ...this.collapsed, [key]: !this.collapsed[key] };
  }

  openTagForm(target: string | null): void {
    this.collapsed = { ...this.collapsed, Tags: false };
    this.tagForm = { target };
    this.tagName = '';
    this.tagMessage = '';
  }

  closeTagForm(): void {
    this.tagForm = null;
    this.tagName = '';
    this.tagMessage = '';
  }
}

export const sidebarState = new SidebarState();
