// The user record as the service sends it in answers and events.
export interface User {
  id: string;
  username: string;
  nickname: string | null;
  avatarUrl: string | null;
  deleted: boolean;
}
