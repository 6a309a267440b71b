// The settings dialog's state and what its buttons do. The dialog never edits
// the settings it is given: every change leaves as a whole new Settings value
// through `save` (General) or `apply` (Accounts, Identities), which the shell
// persists and which reject with the back end's text when it refuses them.
import { errorText } from '../lib/errors';
import { traceFailure } from '../lib/failures';
import type { FileFilter } from '../lib/shell';
import type { Account, Settings, VerifiedAccount } from '../lib/types';
import {
  accountKey,
  bareHost,
  connectedCheck,
  customHostsWith,
  hostForEnterprise,
  hostForProvider,
  isConnected,
  refreshedAccount,
  testedCheck,
  tokenPageUrl,
  verifyOptions,
  withAccountReplaced,
  withoutAccount,
  withoutPreset,
  withPreset,
  PUBLIC_HOSTS,
  type AccountCheck,
  type Provider,
} from './accounts';
import { generalForm, savedGeneral, type GeneralForm } from './general';

export type SettingsTab = 'general' | 'accounts' | 'identities';

/** What the dialog needs from the window and the back end; tests hand it a fake. */
export interface SettingsBackend {
  hasToken(host: string, username: string): Promise<boolean>;
  setToken(host: string, username: string, token: string): Promise<void>;
  deleteToken(host: string, username: string): Promise<void>;
  verify(args: {
    host: string;
    token: string;
    username: string | null;
    provider: string;
    apiBaseUrl: string | null;
    trustedApiHost: string | null;
    caCertPath: string | null;
    acceptInvalidCerts: boolean | null;
  }): Promise<VerifiedAccount>;
  testSaved(host: string, username: string): Promise<VerifiedAccount>;
  appVersion(): Promise<string>;
  pickFolder(options: { title: string }): Promise<string | string[] | null>;
  pickFile(options: { title: string; filters: FileFilter[] }): Promise<string | string[] | null>;
  openUrl(url: string): Promise<unknown>;
  confirm(text: string): Promise<boolean>;
}

/** The shell's side: the settings now, and the two ways to replace them. */
export interface SettingsHost {
  settings(): Settings;
  save(settings: Settings): Promise<void>;
  apply(settings: Settings): Promise<void>;
  close(): void;
}

export const CA_PICKER = {
  title: 'Select Root CA Certificate (PEM / CRT)',
  filters: [{ name: 'Certificates (*.pem, *.crt)', extensions: ['pem', 'crt'] }],
};

export const TEXTS = {
  hostRequired: 'Host URL or domain is required.',
  tokenOrUser: 'Please provide a token or username.',
  noUsername: 'Could not determine username. Please enter username manually.',
  duplicate: (username: string, host: string) => `Account @${username} on ${host} is already connected.`,
  removeConfirm: (username: string, host: string) =>
    `Remove account ${username} @ ${host}? Its stored token will be deleted from the OS credential vault.`,
};

/** The add-account form's fields. */
export interface AccountForm {
  open: boolean;
  provider: Provider;
  host: string;
  enterprise: boolean;
  token: string;
  username: string;
  tokenVisible: boolean;
  apiBaseUrl: string;
  trustedApiHost: string;
  caCertPath: string;
  acceptInvalidCerts: boolean;
}

const blankForm = (): AccountForm => ({
  open: false,
  provider: 'github',
  host: PUBLIC_HOSTS.github,
  enterprise: false,
  token: '',
  username: '',
  tokenVisible: false,
  apiBaseUrl: '',
  trustedApiHost: '',
  caCertPath: '',
  acceptInvalidCerts: false,
});

export class SettingsModel {
  tab = $state<SettingsTab>('general');
  general = $state<GeneralForm>() as GeneralForm;
  version = $state('v0.2.0');
  /** The General tab's save is on its way. */
  saving = $state(false);
  /** A failure outside the add-account form (a refused save, the vault), shown under the tabs. */
  errorLine = $state('');

  form = $state<AccountForm>(blankForm());
  connecting = $state(false);
  connectError = $state('');

  tokenPresence = $state<Record<string, boolean>>({});
  checks = $state<Record<string, AccountCheck>>({});
  testing = $state<string | null>(null);
  /** The account whose inline token editor is open. */
  editing = $state<string | null>(null);
  editorText = $state('');
  editorVisible = $state(false);
  savingToken = $state(false);

  preset = $state({ label: '', name: '', email: '' });

  constructor(
    private readonly host: SettingsHost,
    private readonly backend: SettingsBackend,
    initialTab: SettingsTab = 'general',
  ) {
    this.tab = initialTab;
    this.general = generalForm(host.settings());
  }

  /** Reads the program's version for the about section; a failure keeps the default. */
  async loadVersion(): Promise<void> {
    try {
      const v = await this.backend.appVersion();
      if (typeof v === 'string' && v) this.version = `v${v}`;
    } catch (e) {
      traceFailure('reading the program version', e);
    }
  }

  /** Asks the vault which of the accounts have a token; an account whose answer fails shows "No token". */
  async readTokenPresence(accounts: readonly Account[]): Promise<void> {
    await Promise.all(
      accounts.map(async (a) => {
        const key = accountKey(a.host, a.username);
        try {
          this.tokenPresence[key] = (await this.backend.hasToken(a.host, a.username)) === true;
        } catch (e) {
          delete this.tokenPresence[key];
          traceFailure(`asking the vault about ${key}`, e);
        }
      }),
    );
  }

  // ---- General -------------------------------------------------------------

  async browseCloneDir(): Promise<void> {
    try {
      const chosen = await this.backend.pickFolder({ title: 'Default clone directory' });
      if (typeof chosen === 'string' && chosen) this.general.cloneDir = chosen;
    } catch (e) {
      traceFailure('choosing the default clone directory', e);
    }
  }

  /** Saves the General tab and closes; a refused save keeps the dialog open with the error. */
  async saveGeneral(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    this.errorLine = '';
    try {
      await this.host.save(savedGeneral(this.host.settings(), this.general));
      this.host.close();
    } catch (e) {
      this.errorLine = errorText(e);
    } finally {
      this.saving = false;
    }
  }

  // ---- the add-account form ------------------------------------------------

  openForm(provider?: Provider): void {
    this.form.open = true;
    this.connectError = '';
    this.form.token = '';
    this.form.username = '';
    this.form.tokenVisible = false;
    this.form.trustedApiHost = '';
    if (provider) this.selectProvider(provider);
  }

  cancelForm(): void {
    this.connectError = '';
    Object.assign(this.form, {
      token: '',
      username: '',
      tokenVisible: false,
      apiBaseUrl: '',
      trustedApiHost: '',
      caCertPath: '',
      acceptInvalidCerts: false,
      open: false,
    });
  }

  selectProvider(provider: Provider): void {
    this.form.provider = provider;
    this.connectError = '';
    this.form.host = hostForProvider(provider, this.form.enterprise);
  }

  setEnterprise(on: boolean): void {
    this.form.enterprise = on;
    this.form.host = hostForEnterprise(this.form.provider, on, this.form.host);
  }

  /** Whether the form asks for the self-hosted fields. */
  get showsHostFields(): boolean {
    return this.form.provider === 'custom' || this.form.enterprise;
  }

  /** Empty fields disable the button; fields of blanks reach Connect & Save, which names what is missing. */
  get canConnect(): boolean {
    return !this.connecting && !!this.form.host && !!(this.form.token || this.form.username);
  }

  openTokenPage(): void {
    const provider = this.form.provider;
    if (provider === 'custom') return;
    this.backend.openUrl(tokenPageUrl(provider, this.form.host)).catch((e) => traceFailure('opening the token page', e));
  }

  async browseCaFile(): Promise<void> {
    try {
      const chosen = await this.backend.pickFile(CA_PICKER);
      if (typeof chosen === 'string' && chosen) this.form.caCertPath = chosen;
    } catch (e) {
      traceFailure('choosing a root certificate', e);
    }
  }

  /** Connect & Save: verifies a given token, stores it and adds the account with its custom host entry. */
  async connect(): Promise<void> {
    this.connectError = '';
    const f = this.form;
    const host = bareHost(f.host);
    const typedUser = f.username.trim();
    const token = f.token.trim();
    if (!host) {
      this.connectError = TEXTS.hostRequired;
      return;
    }
    if (!token && !typedUser) {
      this.connectError = TEXTS.tokenOrUser;
      return;
    }
    this.connecting = true;
    try {
      const options = { ...f };
      let verified: VerifiedAccount | null = null;
      let failure: string | null = null;
      let username = typedUser;
      if (token) {
        try {
          verified = await this.backend.verify({ host, token, username: typedUser || null, ...verifyOptions(options) });
          username = verified.username;
        } catch (e) {
          // A custom host may have no API the program can ask: with a user
          // name typed, the account is kept, marked as not verified.
          if (options.provider !== 'custom' || !typedUser) {
            this.connectError = errorText(e);
            return;
          }
          failure = errorText(e);
        }
      }
      if (!username) {
        this.connectError = TEXTS.noUsername;
        return;
      }
      const settings = this.host.settings();
      if (isConnected(settings, host, username)) {
        this.connectError = TEXTS.duplicate(username, host);
        return;
      }
      const key = accountKey(host, username);
      let stored = false;
      try {
        if (token) {
          await this.backend.setToken(host, username, token);
          stored = true;
        }
        const account: Account = {
          host,
          username,
          displayName: verified?.displayName ?? null,
          email: verified?.email ?? null,
          avatarUrl: verified?.avatarUrl ?? null,
        };
        await this.host.apply({
          ...settings,
          accounts: [...settings.accounts, account],
          customHosts: customHostsWith(settings.customHosts, host, options),
        });
      } catch (e) {
        // Settings that were refused leave no token behind for an account that is not there.
        if (stored) {
          await this.backend.deleteToken(host, username).catch((d) => traceFailure(`removing the token of ${key}`, d));
        }
        this.connectError = errorText(e);
        return;
      }
      if (token) this.tokenPresence[key] = true;
      this.checks[key] = connectedCheck(verified, failure);
      Object.assign(this.form, {
        token: '',
        username: '',
        apiBaseUrl: '',
        caCertPath: '',
        acceptInvalidCerts: false,
        open: false,
      });
    } finally {
      this.connecting = false;
    }
  }

  // ---- account cards -------------------------------------------------------

  async test(account: Account): Promise<void> {
    const key = accountKey(account.host, account.username);
    this.testing = key;
    try {
      const verified = await this.backend.testSaved(account.host, account.username);
      this.checks[key] = testedCheck(verified);
      const updated = refreshedAccount(account, verified);
      if (updated) {
        try {
          await this.host.apply(withAccountReplaced(this.host.settings(), updated));
        } catch (e) {
          this.errorLine = errorText(e);
        }
      }
    } catch (e) {
      this.checks[key] = { status: 'invalid', message: errorText(e), scopes: [] };
    } finally {
      this.testing = null;
    }
  }

  toggleEditor(account: Account): void {
    const key = accountKey(account.host, account.username);
    if (this.editing === key) {
      this.editing = null;
      return;
    }
    this.editing = key;
    this.editorText = '';
    this.editorVisible = false;
  }

  closeEditor(): void {
    this.editing = null;
    this.editorText = '';
  }

  /** Save to Vault: stores the new token, then tests the account with it. */
  async saveToken(account: Account): Promise<void> {
    const token = this.editorText.trim();
    if (!token || this.savingToken) return;
    this.savingToken = true;
    try {
      await this.backend.setToken(account.host, account.username, token);
      this.tokenPresence[accountKey(account.host, account.username)] = true;
      this.closeEditor();
      void this.test(account);
    } catch (e) {
      this.errorLine = errorText(e);
    } finally {
      this.savingToken = false;
    }
  }

  async remove(account: Account): Promise<void> {
    if (!(await this.backend.confirm(TEXTS.removeConfirm(account.username, account.host)))) return;
    const key = accountKey(account.host, account.username);
    await this.backend.deleteToken(account.host, account.username).catch((e) => traceFailure(`removing ${key}`, e));
    delete this.tokenPresence[key];
    delete this.checks[key];
    await this.applyOrShow(withoutAccount(this.host.settings(), account));
  }

  // ---- identity presets ----------------------------------------------------

  get canAddPreset(): boolean {
    return !!(this.preset.label.trim() && this.preset.name.trim() && this.preset.email.trim());
  }

  async addPreset(): Promise<void> {
    if (!this.canAddPreset) return;
    if (await this.applyOrShow(withPreset(this.host.settings(), this.preset))) {
      this.preset = { label: '', name: '', email: '' };
    }
  }

  async removePreset(label: string): Promise<void> {
    await this.applyOrShow(withoutPreset(this.host.settings(), label));
  }

  private async applyOrShow(settings: Settings): Promise<boolean> {
    try {
      await this.host.apply(settings);
      return true;
    } catch (e) {
      this.errorLine = errorText(e);
      return false;
    }
  }
}
