// The page's side of the updater. The window offers no update check yet, so a
// check finds nothing; the settings dialog brings the real one.

export interface UpdateInfo {
  version: string;
}

export async function checkForUpdateOffer(): Promise<UpdateInfo | null> {
  return null;
}
