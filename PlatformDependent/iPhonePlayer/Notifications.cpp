/*
 * Holds received local notifications as heap copies whose raw pointers sit in one process-wide
 * list. Destroying a local record takes it off that list before deleting it; remote records are
 * never listed here.
 */
#include "PlatformDependent/iPhonePlayer/Notifications.h"

namespace
{
std::vector<LocalNotificationRecord*>& Received()
{
    static std::vector<LocalNotificationRecord*> s_Received;
    return s_Received;
}
}

void SedgeKeepLocalNotification(const LocalNotificationRecord& notification)
{
    Received().push_back(new LocalNotificationRecord(notification));
}

const std::vector<LocalNotificationRecord*>& GetReceivedLocalNotifications() { return Received(); }

void DestroyLocalNotificationRecord(LocalNotificationRecord* record)
{
    if (record == nullptr)
        return;
    auto& list = Received();
    // A record that isn't on the list is still deleted.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == record)
        {
            list.erase(it);
            break;
        }
    delete record;
}

void DestroyRemoteNotificationRecord(RemoteNotificationRecord* record)
{
    delete record;
}
