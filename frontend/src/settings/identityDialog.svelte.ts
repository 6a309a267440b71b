// The repository identity dialog's state and steps: the typed identity, the
// change commands (through the shell's `run`, quiet, each followed by the
// shell reading identity, remotes and credential mode again), which saved
// accounts have a token in the vault, and the copied remote URL.
import type { Invoke } from '../lib/commands';
import type { Run } from '../lib/run';
import type { Account, IdentityInfo, IdentityPreset } from '../lib/types';
import { dropUrlPassword } from '../lib/redact';
import { accountKey } from './identity';

export interface IdentityHost {
  repoPath: string;
  invoke: Invoke;
  run: Run;
  /** Writes to the clipboard; false when refused. */
  copy: (text: string) => Promise<boolean>;
}

const COPIED_MS = 2000;

export class IdentityDialogState {
  name = $state('');
  email = $state('');
  error = $state('');
  saving = $state(false);
  /** The remote whose URL was copied last. */
  copied = $state<string | null>(null);
  /** accountKey → whether the vault holds a token; an account that could not be asked has no entry. */
  tokens = $state<Record<string, boolean>>({});

  #copiedTimer: ReturnType<typeof setTimeout> | undefined;
  #tokensRead = 0;

  constructor(
    private readonly host: IdentityHost,
    identity: IdentityInfo,
  ) {
    this.name = identity.name ?? '';
    this.email = identity.email ?? '';
  }

  dispose(): void {
    clearTimeout(this.#copiedTimer);
  }

  /** Asks the vault about every account; the last reading wins. */
  async readTokens(accounts: Account[]): Promise<void> {
    const reading = ++this.#tokensRead;
    const found: Record<string, boolean> = {};
    await Promise.all(
      accounts.map(async (a) => {
        try {
          found[accountKey(a.host, a.username)] = !!(await this.host.invoke('has_account_token', {
            host: a.host,
            username: a.username,
          }));
        } catch {
          // An account the vault could not be asked about shows as having no token.
        }
      }),
    );
    if (reading === this.#tokensRead) this.tokens = found;
  }

  /** Runs one change: the error banner clears when it starts and shows its failure. */
  #change: Run = (command, args, options = {}) => {
    this.error = '';
    return this.host.run(command, args, {
      ...options,
      quiet: true,
      busy: false,
      showError: (text) => text && (this.error = text),
    });
  };

  async saveForRepo(): Promise<void> {
    const name = this.name.trim();
    const email = this.email.trim();
    if (!name || !email || this.saving) return;
    this.saving = true;
    try {
      await this.#change('set_local_identity', { name, email });
    } finally {
      this.saving = false;
    }
  }

  async applyPreset(preset: IdentityPreset): Promise<void> {
    this.name = preset.name;
    this.email = preset.email;
    await this.#change('set_local_identity', { name: preset.name, email: preset.email });
  }

  /** Drops the repository's override; the fields show the global identity at once. */
  async useGlobal(identity: IdentityInfo): Promise<void> {
    const cleared = this.#change('clear_local_identity', {});
    this.name = identity.globalName ?? '';
    this.email = identity.globalEmail ?? '';
    await cleared;
  }

  /** True when the URL now names the account. */
  async setRemoteUsername(remote: string, username: string): Promise<boolean> {
    return (await this.#change('set_remote_username', { remote, username: username || null })).ok;
  }

  async setCredentialMode(vault: boolean): Promise<void> {
    await this.#change('set_credential_mode', { vault });
  }

  async copy(remote: string, url: string): Promise<void> {
    if (!(await this.host.copy(dropUrlPassword(url)))) return;
    this.copied = remote;
    clearTimeout(this.#copiedTimer);
    this.#copiedTimer = setTimeout(() => {
      if (this.copied === remote) this.copied = null;
    }, COPIED_MS);
  }
}
