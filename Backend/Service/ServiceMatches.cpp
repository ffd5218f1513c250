// The players' reports of their matches and the ratings the service decides
// from them. A report is the reporter's word: it may lower the reporter's own
// rating (a match it left unfinished counts as its loss at once), but it moves
// another player's rating, or raises its own, only together with that other
// player's agreeing report. Two players settle only so many matches against each
// other a day, and no rating falls below 0, so a second account can neither lift
// one account far nor sink itself without end. Each settlement reads and writes both ratings in
// one transaction, so matches that end together each move the values the last
// one left.
#include "Backend/Service/ServiceStore.h"

#include "Backend/Service/RatingRule.h"
#include "Backend/Service/ServiceSql.h"

namespace Backend::Service
{
namespace
{
enum ReportState : int64_t
{
    kWaiting = 0,
    kSettled = 1,
    kDisputed = 2,
};

bool LossClaim(MatchClaim claim) { return claim == MatchClaim::Lost || claim == MatchClaim::Abandoned; }

// Whether two players' words on one match can both be true.
bool Agree(MatchClaim mine, MatchClaim theirs)
{
    if (mine == MatchClaim::Won)
        return LossClaim(theirs);
    if (theirs == MatchClaim::Won)
        return LossClaim(mine);
    if (mine == MatchClaim::Draw || theirs == MatchClaim::Draw)
        // A draw moves nothing; beside a match one side left, each keeps its own word.
        return mine == theirs || mine == MatchClaim::Abandoned || theirs == MatchClaim::Abandoned;
    // Both say they lost: true only of a match that one of them left unfinished.
    return mine == MatchClaim::Abandoned || theirs == MatchClaim::Abandoned;
}

// The side's new rating by its own claim, against the other side's rating.
int32_t Rated(MatchClaim claim, int32_t own, int32_t other)
{
    int32_t newOwn = own, newOther = other;
    if (claim == MatchClaim::Won)
        ApplyRatingRule(kRatingFactor, 0, static_cast<float>(own), static_cast<float>(other), newOwn, newOther);
    else if (LossClaim(claim))
        ApplyRatingRule(kRatingFactor, 1, static_cast<float>(own), static_cast<float>(other), newOwn, newOther);
    return newOwn < 0 ? 0 : newOwn;
}
}

int32_t ServiceStore::RatingOf(const std::string& playerId)
{
    Statement get(m_Db, "SELECT value FROM statistics WHERE player_id = ? AND name = ?");
    return get.Bind(playerId).Bind(m_Options.ratingStatistic).Step() ? static_cast<int32_t>(get.Int(0)) : m_Options.startingRating;
}

bool ServiceStore::WriteRating(const std::string& playerId, int32_t value)
{
    Statement set(m_Db, "INSERT INTO statistics(player_id, name, value) VALUES(?, ?, ?) "
                        "ON CONFLICT(player_id, name) DO UPDATE SET value = excluded.value");
    return set.Bind(playerId).Bind(m_Options.ratingStatistic).Bind(static_cast<int64_t>(value)).Run();
}

int32_t ServiceStore::ReportMatch(const std::string& reporterId, const std::string& opponentName, MatchClaim claim,
                                  MatchSettlement& settlement, std::string& message)
{
    settlement = MatchSettlement();
    const int32_t claimCode = static_cast<int32_t>(claim);
    if (claimCode < 0 || claimCode > 3 || opponentName.empty() || opponentName.size() > 100)
        return Fail(kErrorInvalidInput, message);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Transaction transaction(m_Db);
    if (!transaction.Open())
        return Fail(kErrorStoreUnavailable, message);
    std::string opponentId;
    {
        Statement find(m_Db, "SELECT player_id FROM accounts WHERE user_name = ?");
        if (!find.Bind(opponentName).Step())
            return Fail(kErrorAccountNotFound, message);
        opponentId = find.Text(0);
    }
    if (opponentId == reporterId)
        return Fail(kErrorInvalidInput, message);
    const int64_t now = Now();
    {
        // Each settled match keeps one row per side: this side's rows against the opponent count them.
        Statement settled(m_Db, "SELECT COUNT(*) FROM match_reports WHERE reporter = ? AND opponent = ? AND state = 1 AND made > ?");
        if (settled.Bind(reporterId).Bind(opponentId).Bind(now - 86400).Step() && settled.Int(0) >= m_Options.ratedMatchesPerPairPerDay)
        {
            message = "These two players' rated matches for today are used up; no rating moved";
            return kErrorPairLimit;
        }
    }
    const int32_t own = RatingOf(reporterId);
    const int32_t other = RatingOf(opponentId);
    settlement.ratingBefore = own;
    settlement.rating = own;
    settlement.opponentRating = other;

    // The opponent's oldest unanswered report of a match against this reporter.
    Statement waiting(m_Db, "SELECT id, claim, reporter_before FROM match_reports "
                            "WHERE reporter = ? AND opponent = ? AND state = 0 AND made > ? ORDER BY id LIMIT 1");
    if (!waiting.Bind(opponentId).Bind(reporterId).Bind(now - m_Options.reportLifetimeSeconds).Step())
    {
        Statement count(m_Db, "SELECT COUNT(*) FROM match_reports WHERE reporter = ? AND state = 0 AND made > ?");
        if (count.Bind(reporterId).Bind(now - m_Options.reportLifetimeSeconds).Step() &&
            count.Int(0) >= m_Options.waitingReportsPerPlayer)
        {
            message = "Too many matches wait for the opponent's report";
            return kErrorTooManyMatches;
        }
        // Only the reporter's own loss of a match it left moves anything before the opponent speaks.
        const bool applyNow = claim == MatchClaim::Abandoned;
        Statement keep(m_Db, "INSERT INTO match_reports(reporter, opponent, claim, made, state, reporter_before, opponent_before) "
                             "VALUES(?, ?, ?, ?, 0, ?, ?)");
        keep.Bind(reporterId).Bind(opponentId).Bind(static_cast<int64_t>(claimCode)).Bind(now);
        if (applyNow)
            keep.Bind(static_cast<int64_t>(own)).Bind(static_cast<int64_t>(other));
        else
            keep.BindNull().BindNull();
        if (!keep.Run())
            return Fail(kErrorStoreUnavailable, message);
        if (applyNow)
        {
            settlement.rating = Rated(claim, own, other);
            if (!WriteRating(reporterId, settlement.rating))
                return Fail(kErrorStoreUnavailable, message);
        }
        if (!transaction.Commit())
            return Fail(kErrorStoreUnavailable, message);
        settlement.waiting = true;
        return 0;
    }

    const int64_t theirId = waiting.Int(0);
    const MatchClaim theirs = static_cast<MatchClaim>(waiting.Int(1));
    const bool theirsApplied = !waiting.IsNull(2);
    // A side already moved keeps the rating it had before it moved as its part of the match.
    const int32_t theirBefore = theirsApplied ? static_cast<int32_t>(waiting.Int(2)) : other;
    if (!Agree(claim, theirs))
    {
        Statement dispute(m_Db, "UPDATE match_reports SET state = 2 WHERE id = ?");
        Statement keep(m_Db, "INSERT INTO match_reports(reporter, opponent, claim, made, state) VALUES(?, ?, ?, ?, 2)");
        if (!dispute.Bind(theirId).Run() || !keep.Bind(reporterId).Bind(opponentId).Bind(static_cast<int64_t>(claimCode)).Bind(now).Run() ||
            !transaction.Commit())
            return Fail(kErrorStoreUnavailable, message);
        message = "The two players' reports of the match disagree; no rating moved";
        return kErrorMatchDisputed;
    }
    settlement.rating = Rated(claim, own, theirBefore);
    if (!theirsApplied)
        settlement.opponentRating = Rated(theirs, other, own);
    Statement settle(m_Db, "UPDATE match_reports SET state = 1, reporter_before = ?, opponent_before = ? WHERE id = ?");
    Statement keep(m_Db, "INSERT INTO match_reports(reporter, opponent, claim, made, state, reporter_before, opponent_before) "
                         "VALUES(?, ?, ?, ?, 1, ?, ?)");
    const bool written = WriteRating(reporterId, settlement.rating) && (theirsApplied || WriteRating(opponentId, settlement.opponentRating)) &&
                         settle.Bind(static_cast<int64_t>(theirBefore)).Bind(static_cast<int64_t>(own)).Bind(theirId).Run() &&
                         keep.Bind(reporterId).Bind(opponentId).Bind(static_cast<int64_t>(claimCode)).Bind(now).Bind(static_cast<int64_t>(own))
                             .Bind(static_cast<int64_t>(theirBefore))
                             .Run();
    if (!written || !transaction.Commit())
        return Fail(kErrorStoreUnavailable, message);
    settlement.settled = true;
    return 0;
}
}
