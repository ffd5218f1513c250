#pragma once
// The local notifications the application received (launched from one, or one
// arriving while it runs), kept in arrival order for the script side, and the
// records of local and remote notifications that the scripts free through
// their internal calls. Main thread.
#include <map>
#include <string>
#include <vector>

// A received local notification: a copy of what the window layer handed over.
struct LocalNotificationRecord
{
    std::string title;
    std::string body;
    std::string userInfo; // the notification's data as text
};

// A remote notification as the scripts receive it.
struct RemoteNotificationRecord
{
    std::string alertBody;
    std::string soundName;
    std::string category;
    std::map<std::string, std::string> userInfo;
};

// Keeps a copy in the received list (launch and arrival alike, in arrival order).
void SedgeKeepLocalNotification(const LocalNotificationRecord& notification);
const std::vector<LocalNotificationRecord*>& GetReceivedLocalNotifications();
// Frees a record handed to the scripts (and takes it off the list); null does nothing.
void DestroyLocalNotificationRecord(LocalNotificationRecord* record);
void DestroyRemoteNotificationRecord(RemoteNotificationRecord* record);
