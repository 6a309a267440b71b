// Whose Git LFS lock is it. A lock record names its owner only by the name
// the lock server knows the user by; it carries no "ours" mark. The page
// takes a lock as the user's own when it has no owner, when the owner is
// named "you", or when the owner's name is the user's commit name (case and
// surrounding blanks aside). A server that knows the user by another name (a
// hosting login) makes the user's own locks look like someone else's: they
// are then shown with that name and ask before staging, never the other way
// round.
import type { LfsLock } from './types';

export function isOwnLock(lock: LfsLock, userName: string | null | undefined): boolean {
  const owner = lock.owner?.name?.trim().toLowerCase();
  if (!owner || owner === 'you') return true;
  const user = userName?.trim().toLowerCase();
  return !!user && owner === user;
}
